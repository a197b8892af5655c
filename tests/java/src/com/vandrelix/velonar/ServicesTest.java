package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.util.Collections;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * Services through the public API: the test service installed from a configuration, changed,
 * started, stopped and removed, with the codes the service control manager gives.
 */
final class ServicesTest {
  private ServicesTest() {}

  static void testTheTestServiceWithTheCodesTheManagerGives() throws Exception {
    final String name = Library.uniqueName("velonar_api_svc").replace('-', '_');
    String base = "Global\\" + name;
    long running = Windows.createEvent(base + "_running");
    long stopped = Windows.createEvent(base + "_stopped");
    require(running != 0 && stopped != 0, "the service's events");
    final String commandLine = "\"" + Library.buildFile("fixtures\\test_service\\test_service.exe")
        + "\" quick " + base;
    expect(!Services.exists(name), "not installed yet: exists() is false");
    Services.install(Services.Config.named(name).displayName("velonar api " + name)
        .commandLine(commandLine).description("installed by the Java suite"));
    try {
      expect(Services.exists(name), "installed");
      expectEqual(Services.State.STOPPED, Services.state(name), "installed: stopped");
      expectEqual(Services.StartType.ON_DEMAND, Services.startType(name), "on demand");
      expectEqual(commandLine, Services.commandLine(name), "its command line");
      WindowsException twice = ApiFixtures.expectFailure("installed twice", new ApiFixtures.Call() {
        public void run() {
          Services.install(Services.Config.named(name).commandLine(commandLine));
        }
      }, 1073);
      expect(twice == null || !twice.getMessage().contains("quick"), "no command line in the message");
      ApiFixtures.expectFailure("a service that is not running stopped", new ApiFixtures.Call() {
        public void run() {
          Services.stop(name);
        }
      }, 1062);
      Services.reconfigure(Services.Config.named(name).startType(Services.StartType.DISABLED)
          .dependencies(Collections.<String>emptyList()));
      expectEqual(Services.StartType.DISABLED, Services.startType(name), "disabled");
      ApiFixtures.expectFailure("a disabled service started", new ApiFixtures.Call() {
        public void run() {
          Services.start(name);
        }
      }, 1058);
      Services.reconfigure(Services.Config.named(name).startType(Services.StartType.ON_DEMAND)
          .dependencies(Collections.<String>emptyList()));
      Services.restartOnFailure(name, 5000);
      Services.clearFailureActions(name);
      Services.start(name);
      require(Windows.waitEvent(running, 60000), "the service reported running");
      expectEqual(Services.State.RUNNING, Services.state(name), "running");
      ApiFixtures.expectFailure("a running service started", new ApiFixtures.Call() {
        public void run() {
          Services.start(name);
        }
      }, 1056);
      Services.stop(name);
      expectEqual(Services.State.STOPPED, Services.state(name), "stopped");
    } finally {
      Services.uninstall(name);
      Windows.closeHandle(running);
      Windows.closeHandle(stopped);
    }
    expect(!Services.exists(name), "removed: exists() is false");
    ApiFixtures.Call[] gone = {
      new ApiFixtures.Call() {
        public void run() {
          Services.state(name);
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          Services.commandLine(name);
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          Services.startType(name);
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          Services.uninstall(name);
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          Services.reconfigure(Services.Config.named(name).dependencies(Collections.<String>emptyList()));
        }
      },
    };
    for (int i = 0; i < gone.length; ++i) {
      WindowsException e = ApiFixtures.expectFailure("call " + i + " of a service removed", gone[i], 1060);
      expect(e == null || e.getObject().equals("\"" + name + "\""), "  names the service");
    }
  }

  // A name the manager refuses is a failure with Windows' code, not an absence.
  static void testANameTheManagerRefuses() {
    final StringBuilder longName = new StringBuilder();
    for (int i = 0; i < 300; ++i) longName.append('x');
    ApiFixtures.expectFailure("a name of 300 characters", new ApiFixtures.Call() {
      public void run() {
        Services.state(longName.toString());
      }
    }, 123, 1060);
  }
}
