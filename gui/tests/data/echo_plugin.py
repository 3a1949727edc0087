"""A GUI plug-in for the end-to-end tests: it reads the port and its plug-in id from its command
line (sys.argv[2] and sys.argv[4]) and the session token from KIVANO_SERVICE_TOKEN, connects back
to Kivano's local service, reads its own properties and the model's Main.x, and writes what it
found as JSON to "<DisplayName>.json" in its working folder. Then, by its "Extra" text:

  exit    it ends with status 0
  wait    it waits until "release-<pid>" appears in its working folder, writes "ended-<pid>"
          and ends with status 0
  sleep   it sleeps until a signal ends it

It needs the folder of gui/tests (kivano_test_support) and the generated thriftzrt package on
PYTHONPATH.
"""
import json
import os
import sys
import time

import kivano_test_support as support


def main():
    port, plugin_id = int(sys.argv[2]), sys.argv[4]
    token = os.environ.get("KIVANO_SERVICE_TOKEN", "")
    connection = support.Connection(port, token)
    properties = connection.plugin_info.GetStringProperties(plugin_id)
    x = connection.model.GetKivObject("Main.X").Object
    connection.close()
    with open("/proc/self/cmdline", "rb") as f:
        command_line = f.read().decode("utf-8", "replace").split("\0")
    found = {
        "argv": sys.argv,
        "cmdline": command_line,
        "cwd": os.getcwd(),
        "pid": os.getpid(),
        "port": port,
        "id": plugin_id,
        "properties": properties,
        "x": list(x.data.array.kiv_float_list) if x is not None and x.data is not None else None,
    }
    name = properties.get("DisplayName", "unnamed")
    with open(name + ".json.part", "w") as f:
        json.dump(found, f)
    os.replace(name + ".json.part", name + ".json")
    mode = properties.get("Extra", "exit")
    if mode == "wait":
        release = "release-%d" % os.getpid()
        # Bounded, so that a test that failed before releasing leaves no process behind.
        support.wait_for(lambda: os.path.exists(release), bound=600)
        with open("ended-%d" % os.getpid(), "w") as f:
            f.write("ended\n")
    elif mode == "sleep":
        while True:
            time.sleep(3600)
    return 0


if __name__ == "__main__":
    sys.exit(main())
