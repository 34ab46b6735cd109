#!/usr/bin/env python3
"""End-to-end test: the web engine writes nothing in the folder the program was started from.

The test variant of the program loads a page served here that stores data in every way a page
can (cookie, local storage, IndexedDB, a cached response, WebGL drawing for the shader cache),
started from an empty scratch folder with an empty HOME, with relative XDG_* values, and with a
home folder that cannot be written. The scratch folder must stay empty; where a home is usable,
the web data must be in the application's own data and cache folders. The test runs in a mount
namespace of its own (unshare), where a scratch tmpfs stands in for the user database's home
folder and a read-only bind makes the unwritable home: the machine's own folders stay untouched.
Usage: engine_folders_e2e_test.py BUILD_DIR
"""
import encodings.idna  # noqa: F401  (before the user's home, where Python may live, is covered)
import encodings.utf_16_le  # noqa: F401
import os
import pwd
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from e2e import PageReports, Program, program_environment, wait_until, remove_folder

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
NAMESPACE_FLAG = "MORVELLA_FOLDERS_TEST_NAMESPACE"
IDENTIFIER = "com.morvella.desktop"
PROGRAM = "morvella_test_local_page"
DATABASE_HOME = pwd.getpwuid(os.getuid()).pw_dir

PAGE = b"""<!doctype html><title>storage</title><body>
<canvas id="gl" width="64" height="64"></canvas>
<script>
function report(what) { return fetch('/report/' + what, {method: 'POST'}); }
addEventListener('load', async () => {
  document.cookie = 'pref=dark; Max-Age=2592000; Path=/';
  localStorage.setItem('orders', 'x'.repeat(1000));
  await new Promise((resolve) => {
    const open = indexedDB.open('shop', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('tables');
    open.onsuccess = () => {
      const tx = open.result.transaction('tables', 'readwrite');
      tx.objectStore('tables').put({seats: 4}, 'table-1');
      tx.oncomplete = resolve;
      tx.onerror = resolve;
    };
    open.onerror = resolve;
  });
  const gl = document.getElementById('gl').getContext('webgl');
  if (gl) {
    const shader = gl.createShader(gl.FRAGMENT_SHADER);
    gl.shaderSource(shader, 'void main() { gl_FragColor = vec4(0.3, 0.6, 0.9, 1.0); }');
    gl.compileShader(shader);
    gl.clearColor(0.3, 0.6, 0.9, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }
  await fetch('/cached.js');
  report('stored');
});
</script></body>"""


# Reads what an earlier version's page stored before this version's first start.
KEPT_PAGE = b"""<!doctype html><title>kept</title><script>
fetch('/report/kept-' + (localStorage.getItem('orders') || 'nothing'), {method: 'POST'});
</script>"""


def write_local_storage(path, items):
    """A local storage file as the engine writes it (WebKitGTK 4.1 API, 2.50): one SQLite table,
    each value in UTF-16LE."""
    with sqlite3.connect(path) as database:
        database.execute("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, "
                         "value BLOB NOT NULL ON CONFLICT FAIL)")
        database.executemany("INSERT INTO ItemTable VALUES (?, ?)",
                             [(k, v.encode("utf-16-le")) for k, v in items.items()])
    database.close()


def namespace():
    return str(os.stat("/proc/self/ns/mnt").st_ino)


class StoragePage(PageReports):
    def response_headers(self, path):
        return [("Cache-Control", "max-age=3600")] if path == "/cached.js" else []


class EngineFoldersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get(NAMESPACE_FLAG) in (None, namespace()):
            raise SystemExit("refusing to mount over %s outside a private namespace" % DATABASE_HOME)
        cls.page = StoragePage(PAGE, {"/kept": KEPT_PAGE})
        # The user database's home, for the runs with an empty HOME: a tmpfs seen only here.
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", DATABASE_HOME], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.page.stop()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="morvella-cwd-")
        self.home = tempfile.TemporaryDirectory(prefix="morvella-home-")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.close()
        self.scratch.cleanup()
        remove_folder(self.home.name)
        self.home.cleanup()

    def run_from_scratch(self, path="/", report="stored", **variables):
        with self.page.lock:
            self.page.items.clear()
        env = program_environment(MORVELLA_TEST_PAGE_URL=self.page.url(path), **variables)
        self.program = Program(os.path.join(BUILD, PROGRAM), env, cwd=self.scratch.name)
        self.program.window()
        wait_until(lambda: any(i.startswith(report) for i in self.page.items), 60,
                   "the page's %r" % report)
        self.assertEqual(self.program.terminate(), 0, self.program.stderr_text())
        created = sorted(os.listdir(self.scratch.name))
        self.assertEqual(created, [], "created in the working folder: %r" % created)

    def assert_web_data_in(self, home):
        data = os.path.join(home, ".local", "share", IDENTIFIER)
        cache = os.path.join(home, ".cache", IDENTIFIER)
        self.assertTrue(os.path.exists(os.path.join(data, "cookies.sqlite")), os.listdir(home))
        self.assertTrue(os.path.isdir(os.path.join(data, "localstorage")), os.listdir(data))
        self.assertTrue(os.path.isdir(cache), os.listdir(home))
        self.assertTrue(os.path.isdir(os.path.join(cache, "shader-cache")), os.listdir(cache))
        outside = [d for d in os.listdir(home) if d not in (".local", ".cache", ".config")]
        self.assertEqual(outside, [])

    def test_an_empty_home_uses_the_user_database_home(self):
        self.run_from_scratch(HOME="")
        self.assert_web_data_in(DATABASE_HOME)

    def test_relative_xdg_values_are_ignored(self):
        self.run_from_scratch(HOME=self.home.name, XDG_DATA_HOME="data", XDG_CACHE_HOME="cache",
                              XDG_CONFIG_HOME="config", XDG_STATE_HOME="state")
        self.assert_web_data_in(self.home.name)

    def test_local_storage_of_an_earlier_version_is_read_after_the_update(self):
        # The engine's own default folder, named after the program, as an earlier version left it.
        old = os.path.join(self.home.name, ".local", "share", PROGRAM)
        os.makedirs(os.path.join(old, "localstorage"))
        name = "http_127.0.0.1_%d.localstorage" % self.page.port
        write_local_storage(os.path.join(old, "localstorage", name), {"orders": "table-4"})
        self.run_from_scratch("/kept", "kept-", HOME=self.home.name)
        self.assertEqual(self.page.items, ["kept-table-4"])
        data = os.path.join(self.home.name, ".local", "share", IDENTIFIER)
        self.assertTrue(os.path.exists(os.path.join(data, "localstorage", name)))
        self.assertEqual(os.listdir(old), [])
        self.assertNotIn("not moved", self.program.stderr_text())

    def test_an_unwritable_home_writes_nowhere_else(self):
        subprocess.run(["mount", "--bind", "-o", "ro", self.home.name, self.home.name],
                       check=True)
        try:
            self.run_from_scratch(HOME=self.home.name)
            self.assertEqual(os.listdir(self.home.name), [])
        finally:
            subprocess.run(["umount", self.home.name], check=True)


if __name__ == "__main__":
    if NAMESPACE_FLAG not in os.environ:
        os.environ[NAMESPACE_FLAG] = namespace()  # the namespace to leave behind
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private",
                              sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
