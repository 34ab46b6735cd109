// The failure page's behaviour. Every fact of the failure is set as text, never as markup.
(function () {
  'use strict';
  const failure = JSON.parse(document.getElementById('failure').textContent);
  const byId = (id) => document.getElementById(id);
  const product = failure.product;

  const advice = {
    'name-resolution': 'Check that this computer is connected to the internet (Wi-Fi or network ' +
        'cable, and the router). ' + product + ' keeps trying and opens as soon as the ' +
        'connection is back.',
    'network-unreachable': 'Check that this computer is connected to the internet (Wi-Fi or ' +
        'network cable, and the router). ' + product + ' keeps trying and opens as soon as the ' +
        'connection is back.',
    'tls': 'The secure connection failed, so ' + product + ' will not open the page. This ' +
        'happens on a network that shows its own sign-in page (guest Wi-Fi) or when this ' +
        'computer\u2019s date is wrong. ' + product + ' keeps trying; if this stays, contact ' +
        'your IT support.',
  };
  const otherAdvice = 'The connection was interrupted or the service is not answering right ' +
      'now. Check the internet connection; ' + product + ' keeps trying and opens as soon as ' +
      'the service answers.';
  const certificateText = {
    'unknown-issuer': 'The server\u2019s certificate is not issued by a trusted authority.',
    'wrong-host': 'The server\u2019s certificate does not belong to ' + failure.host + '.',
    'not-yet-valid': 'The server\u2019s certificate is not valid yet (check the computer\u2019s date).',
    'expired': 'The server\u2019s certificate has expired (check the computer\u2019s date).',
    'revoked': 'The server\u2019s certificate has been revoked.',
    'insecure': 'The server\u2019s certificate uses an insecure algorithm.',
  };

  // The page's own content process kept ending: the page was reached, but it cannot be shown.
  const ended = {
    'content-crashed': product + ' stopped reloading the page because it closed unexpectedly ' +
        'several times in a row. This can happen when the disk is full or the computer is ' +
        'short of memory. Free some disk space or close other programs, then press Retry.',
    'content-out-of-memory': product + ' stopped reloading the page because it ran out of ' +
        'memory several times in a row. Close other programs, then press Retry.',
    'content-ended': product + ' stopped reloading the page because it was closed several ' +
        'times in a row. Press Retry to load it again.',
  };

  document.title = product;
  byId('product').textContent = product;
  if (ended[failure.kind]) {
    byId('sentence').textContent = product + ' cannot show ' + failure.host + ' right now.';
    byId('advice').textContent = ended[failure.kind];
  } else {
    byId('sentence').textContent = product + ' cannot reach ' + failure.host + '.';
    byId('advice').textContent = advice[failure.kind] || otherAdvice;
  }
  byId('detail').textContent = failure.message;
  if (failure.certificate.length > 0) {
    const list = byId('certificate');
    for (const problem of failure.certificate) {
      const item = document.createElement('li');
      item.textContent = certificateText[problem] || problem;
      list.appendChild(item);
    }
    list.hidden = false;
  }

  if (failure.icon) {
    const { width, height, rgba } = failure.icon;
    const bytes = Uint8ClampedArray.from(atob(rgba), (c) => c.charCodeAt(0));
    const canvas = byId('icon');
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
    canvas.hidden = false;
  }

  // The program itself loads the page again when the pause is over; the countdown tells when.
  // A negative pause: nothing is retried by itself, only the button does.
  const status = byId('status');
  const due = Date.now() + failure.retryInMs;
  const showCountdown = () => {
    const seconds = Math.ceil((due - Date.now()) / 1000);
    status.textContent = seconds > 0 ? 'Trying again in ' + seconds + ' s\u2026'
                                     : 'Trying again now\u2026';
  };
  let ticker = null;
  if (failure.retryInMs >= 0) {
    showCountdown();
    ticker = setInterval(showCountdown, 250);
  }

  // Reloading this page loads the address that failed, at once.
  const retry = byId('retry');
  retry.addEventListener('click', () => {
    if (ticker !== null) clearInterval(ticker);
    status.textContent = 'Trying again now\u2026';
    retry.disabled = true;
    location.reload();
  });
  retry.focus();
})();
