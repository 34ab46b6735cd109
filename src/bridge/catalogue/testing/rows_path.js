// plugin:path|… — directories by code (the test gives the program a HOME of its own and no
// XDG variables) and lexical path operations.
(function () {
  var c = window.catalogue;
  var home = c.params.get('home');
  var cwd = c.params.get('cwd');
  function is(want) { return function (answer) { c.equal(answer, want); }; }
  window.catalogueRows = (window.catalogueRows || []).concat([
    { cmd: 'plugin:path|resolve_directory', args: { directory: 21 }, check: is(home) },
    { cmd: 'plugin:path|resolve_directory', args: { directory: 13, path: 'state/x.json' },
      check: is(home + '/.config/com.morvella.desktop/state/x.json') },
    { cmd: 'plugin:path|resolve_directory', args: { directory: 0 },
      error: 'invalid args `directory` for command `resolve_directory`: invalid value: 0, expected one of: ' +
             '1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23' },
    { cmd: 'plugin:path|resolve', args: { paths: ['a', '../b', 'c.txt'] }, check: is(cwd + '/b/c.txt') },
    { cmd: 'plugin:path|resolve', args: { paths: ['/srv', 'x'] }, check: is('/srv/x') },
    { cmd: 'plugin:path|normalize', args: { path: '/a/./b/../c/' }, check: is('/a/c') },
    { cmd: 'plugin:path|join', args: { paths: ['orders', '2024', '../2025', 'list.csv'] }, check: is('orders/2025/list.csv') },
    { cmd: 'plugin:path|dirname', args: { path: '/a/b/c.txt' }, check: is('/a/b') },
    { cmd: 'plugin:path|dirname', args: { path: '/' }, error: 'path `/` has no parent directory' },
    { cmd: 'plugin:path|extname', args: { path: 'menu.tar.gz' }, check: is('gz') },
    { cmd: 'plugin:path|extname', args: { path: '/home/.profile' }, error: 'path `/home/.profile` has no extension' },
    { cmd: 'plugin:path|basename', args: { path: '/a/report.pdf' }, check: is('report.pdf') },
    { cmd: 'plugin:path|basename', args: { path: '/a/report.pdf', ext: '.pdf' }, check: is('report') },
    { cmd: 'plugin:path|basename', args: { path: 'a/..' }, error: 'path `a/..` has no base name' },
    { cmd: 'plugin:path|is_absolute', args: { path: '/a' }, check: is(true) },
    { cmd: 'plugin:path|is_absolute', args: { path: 'a/b' }, check: is(false) },
    // Bad argument.
    { cmd: 'plugin:path|join', args: { paths: 'a/b' },
      error: 'invalid args `paths` for command `join`: invalid type: string "a/b", expected a sequence' }
  ]);
})();
