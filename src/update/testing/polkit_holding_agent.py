#!/usr/bin/python3
"""A polkit authentication agent for one process that holds its answer until told.

polkitd asks the agent registered for the process that wants an action (pkexec's parent) to
authenticate an administrator. This agent registers for the process given on the command line,
prints `WAITING <action id>` when polkitd asks, then waits for one line on its standard input:
`allow` answers as an authenticated administrator would (AuthenticationAgentResponse2, which
polkitd takes only from uid 0, so the agent runs as root), `deny` as a dismissed dialog would.
It prints `READY` once registered and `ANSWERED` after each answer, and ends at end of input.

Usage (as root, on the system bus): polkit_holding_agent.py PID
Runs on Debian's own python3 with python3-gi (Gio's D-Bus server side).
"""
import sys

from gi.repository import Gio, GLib

AGENT_PATH = "/com/morvella/test/HoldingAgent"
AGENT_XML = """
<node>
  <interface name="org.freedesktop.PolicyKit1.AuthenticationAgent">
    <method name="BeginAuthentication">
      <arg type="s" name="action_id" direction="in"/>
      <arg type="s" name="message" direction="in"/>
      <arg type="s" name="icon_name" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="s" name="cookie" direction="in"/>
      <arg type="a(sa{sv})" name="identities" direction="in"/>
    </method>
    <method name="CancelAuthentication">
      <arg type="s" name="cookie" direction="in"/>
    </method>
  </interface>
</node>
"""


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def process_subject(pid):
    """The subject polkitd compares with pkexec's caller: pid, start time in ticks, uid."""
    with open("/proc/%d/stat" % pid) as f:
        # The command name may hold spaces and parentheses; the fields after it are plain.
        fields = f.read().rsplit(")", 1)[1].split()
    start_time = int(fields[19])
    with open("/proc/%d/status" % pid) as f:
        uid = int(f.read().split("Uid:")[1].split()[0])
    return GLib.Variant("(sa{sv})", ("unix-process", {
        "pid": GLib.Variant("u", pid), "start-time": GLib.Variant("t", start_time),
        "uid": GLib.Variant("i", uid)}))


def main():
    pid = int(sys.argv[1])
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    loop = GLib.MainLoop()
    waiting = []  # (invocation, cookie, identity) of requests not yet answered

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "BeginAuthentication":
            action_id = params.get_child_value(0).get_string()
            cookie = params.get_child_value(4).get_string()
            # Any identity polkitd offered will do: it checks only that it is one of them.
            identity = params.get_child_value(5).get_child_value(0)
            waiting.append((invocation, cookie, identity))
            say("WAITING " + action_id)
        else:
            invocation.return_value(None)

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        if not waiting:
            return True
        invocation, cookie, identity = waiting.pop(0)
        if line.strip() == "allow":
            bus.call_sync("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                          "org.freedesktop.PolicyKit1.Authority", "AuthenticationAgentResponse2",
                          GLib.Variant.new_tuple(GLib.Variant("u", 0), GLib.Variant("s", cookie),
                                                 identity),
                          None, Gio.DBusCallFlags.NONE, -1, None)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.PolicyKit1.Error.Cancelled",
                                         "The administrator dismissed the request")
        say("ANSWERED")
        return True

    interface = Gio.DBusNodeInfo.new_for_xml(AGENT_XML).interfaces[0]
    bus.register_object(AGENT_PATH, interface, on_call, None, None)
    bus.call_sync("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                  "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent",
                  GLib.Variant.new_tuple(process_subject(pid), GLib.Variant("s", "C"),
                                         GLib.Variant("s", AGENT_PATH)),
                  None, Gio.DBusCallFlags.NONE, -1, None)
    say("READY")
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main()
