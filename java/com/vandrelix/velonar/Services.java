package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Windows services of the local machine, each named by its service (key) name, not its display
 * name.
 *
 * <pre>{@code
 * Services.install(Services.Config.named("example")
 *     .displayName("Example")
 *     .commandLine("\"C:\\Program Files\\Example\\service.exe\" --service")
 *     .startType(Services.StartType.AUTOMATIC)
 *     .description("Keeps the example running"));
 * Services.start("example");
 * }</pre>
 *
 * <p>Installing, removing and reconfiguring services needs an elevated administrator ({@link
 * WindowsException#SCM_NOT_AVAILABLE} otherwise). {@link #stop} and {@link #start} wait for the
 * service, as they say; the rest return once the service control manager has answered. No COM
 * apartment is needed; any thread may call.
 */
public final class Services {
  private Services() {}

  private static final int NO_CHANGE = -1;

  /** The states of a service. */
  public enum State {
    /** 1, {@code SERVICE_STOPPED}: stopped. */
    STOPPED(1),
    /** 2, {@code SERVICE_START_PENDING}: starting. */
    START_PENDING(2),
    /** 3, {@code SERVICE_STOP_PENDING}: stopping. */
    STOP_PENDING(3),
    /** 4, {@code SERVICE_RUNNING}: running. */
    RUNNING(4),
    /** 5, {@code SERVICE_CONTINUE_PENDING}: continuing after a pause. */
    CONTINUE_PENDING(5),
    /** 6, {@code SERVICE_PAUSE_PENDING}: pausing. */
    PAUSE_PENDING(6),
    /** 7, {@code SERVICE_PAUSED}: paused. */
    PAUSED(7);

    private final int code;

    State(int code) {
      this.code = code;
    }

    /**
     * Tells the state's code.
     *
     * @return Windows' code, 1 to 7
     */
    public int code() {
      return code;
    }

    /**
     * Finds the state of a code.
     *
     * @param code Windows' code, 1 to 7
     * @return its state
     * @throws IllegalArgumentException for any other code
     */
    public static State fromCode(int code) {
      for (State state : values()) {
        if (state.code == code) {
          return state;
        }
      }
      throw new IllegalArgumentException("no service state has code " + code + " (1 to 7)");
    }
  }

  /** When a service starts. */
  public enum StartType {
    /** 0, {@code SERVICE_BOOT_START}: by the boot loader (drivers only). */
    BOOT(0),
    /** 1, {@code SERVICE_SYSTEM_START}: by the kernel (drivers only). */
    SYSTEM(1),
    /** 2, {@code SERVICE_AUTO_START}: with the system. */
    AUTOMATIC(2),
    /** 3, {@code SERVICE_DEMAND_START}: when asked. */
    ON_DEMAND(3),
    /** 4, {@code SERVICE_DISABLED}: never. */
    DISABLED(4);

    private final int code;

    StartType(int code) {
      this.code = code;
    }

    /**
     * Tells the start type's code.
     *
     * @return Windows' code, 0 to 4
     */
    public int code() {
      return code;
    }

    /**
     * Finds the start type of a code.
     *
     * @param code Windows' code, 0 to 4
     * @return its start type
     * @throws IllegalArgumentException for any other code
     */
    public static StartType fromCode(int code) {
      for (StartType type : values()) {
        if (type.code == code) {
          return type;
        }
      }
      throw new IllegalArgumentException("no service start type has code " + code + " (0 to 4)");
    }
  }

  /** How a service's program runs. */
  public enum ServiceType {
    /** 0x10, {@code SERVICE_WIN32_OWN_PROCESS}: in a process of its own. */
    OWN_PROCESS(0x10),
    /** 0x20, {@code SERVICE_WIN32_SHARE_PROCESS}: in a process it shares with others. */
    SHARE_PROCESS(0x20);

    private final int code;

    ServiceType(int code) {
      this.code = code;
    }

    /**
     * Tells the type's code.
     *
     * @return Windows' code, 0x10 or 0x20
     */
    public int code() {
      return code;
    }

    /**
     * Finds the type of a code.
     *
     * @param code 0x10 or 0x20
     * @return its type
     * @throws IllegalArgumentException for any other code
     */
    public static ServiceType fromCode(int code) {
      for (ServiceType type : values()) {
        if (type.code == code) {
          return type;
        }
      }
      throw new IllegalArgumentException(
          "no service type has code 0x" + Integer.toHexString(code) + " (0x10 or 0x20)");
    }
  }

  /**
   * A service's configuration: its name and what to set. What is not set is left as it is by
   * {@link #reconfigure} (but for the dependencies, which it must name, since Windows' change
   * always replaces them), and as Windows makes it by {@link #install} (own process, started on
   * demand, as LocalSystem, no dependencies). Not safe for use by several threads at once.
   */
  public static final class Config {
    private final String name;
    private String displayName;
    private String commandLine;
    private ServiceType type;
    private boolean interactive;
    private StartType startType;
    private List<String> dependencies;
    private String account;
    private String password;
    private String description;

    private Config(String name) {
      this.name = name;
    }

    /**
     * Begins the configuration of a service.
     *
     * @param serviceName the service (key) name
     * @return a configuration that sets nothing yet
     * @throws IllegalArgumentException when the name is empty or holds U+0000
     */
    public static Config named(String serviceName) {
      return new Config(Calls.nonEmptyName(serviceName, "the service's name"));
    }

    /**
     * Sets the name shown to users.
     *
     * @param text the display name
     * @return this configuration
     */
    public Config displayName(String text) {
      displayName = Calls.name(text, "the display name");
      return this;
    }

    /**
     * Sets the command line of the service's program. An unquoted program path with blanks is
     * stored with the one prefix that names an existing program quoted (refused with 161
     * {@code ERROR_BAD_PATHNAME} when several do, 2 when none does).
     *
     * @param text the command line; it never appears in a message
     * @return this configuration
     */
    public Config commandLine(String text) {
      commandLine = Calls.nonEmptyName(text, "the command line");
      return this;
    }

    /**
     * Sets how the service's program runs.
     *
     * @param serviceType own or shared process
     * @return this configuration
     */
    public Config type(ServiceType serviceType) {
      type = Calls.notNull(serviceType, "the service type");
      return this;
    }

    /**
     * Lets the service use the desktop ({@code SERVICE_INTERACTIVE_PROCESS}); with {@link
     * #type}, which it needs.
     *
     * @param allowed true to allow it
     * @return this configuration
     */
    public Config interactive(boolean allowed) {
      interactive = allowed;
      return this;
    }

    /**
     * Sets when the service starts.
     *
     * @param when its start type
     * @return this configuration
     */
    public Config startType(StartType when) {
      startType = Calls.notNull(when, "the start type");
      return this;
    }

    /**
     * Sets the services and groups the service needs, replacing all it had: a group's name
     * begins with {@code +}. An empty list removes every dependency.
     *
     * @param names the services and groups
     * @return this configuration
     * @throws IllegalArgumentException for an empty name, or one that holds a comma or U+0000
     */
    public Config dependencies(List<String> names) {
      List<String> copy = new ArrayList<String>(Calls.notNull(names, "the dependencies"));
      for (String dependency : copy) {
        if (Calls.nonEmptyName(dependency, "a dependency").indexOf(',') >= 0) {
          throw new IllegalArgumentException("a dependency holds a comma: " + dependency);
        }
      }
      dependencies = Collections.unmodifiableList(copy);
      return this;
    }

    /**
     * Sets the account the service runs as, with its password.
     *
     * @param name the account ({@code LocalSystem}, {@code NT AUTHORITY\LocalService}, {@code
     *     .\name}, {@code DOMAIN\name})
     * @param secret the account's password; null for the built-in accounts, which have none.
     *     It is never kept beyond the call that passes it, nor put into any message
     * @return this configuration
     */
    public Config account(String name, String secret) {
      account = Calls.nonEmptyName(name, "the account");
      password = Calls.optionalName(secret, "the password");
      return this;
    }

    /**
     * Sets the service's description.
     *
     * @param text the description; empty clears it
     * @return this configuration
     */
    public Config description(String text) {
      description = Calls.notNull(text, "the description");
      return this;
    }

    /**
     * Tells the service's name.
     *
     * @return the service (key) name
     */
    public String name() {
      return name;
    }

    private boolean changesMoreThanInstallSets() {
      return type != null
          || interactive
          || startType != null
          || dependencies != null
          || account != null
          || description != null;
    }

    private int change() {
      return Bridge.changeServiceConfig0(
          name,
          displayName,
          commandLine,
          type == null ? NO_CHANGE : type.code | (interactive ? 0x100 : 0),
          startType == null ? NO_CHANGE : startType.code,
          dependencies == null ? null : joined(dependencies),
          account,
          password,
          description);
    }

    private static String joined(List<String> names) {
      StringBuilder text = new StringBuilder();
      for (String n : names) {
        text.append(text.length() == 0 ? "" : ",").append(n);
      }
      return text.toString();
    }

    /**
     * Names the configuration, without its password.
     *
     * @return the service's name and what is set
     */
    @Override
    public String toString() {
      return "service "
          + Calls.quoted(name)
          + (displayName == null ? "" : ", display name " + Calls.quoted(displayName))
          + (type == null ? "" : ", " + type + (interactive ? " interactive" : ""))
          + (startType == null ? "" : ", " + startType)
          + (dependencies == null ? "" : ", dependencies " + dependencies)
          + (account == null ? "" : ", account " + Calls.quoted(account));
    }
  }

  /**
   * Installs a service and sets the rest of its configuration. When the rest cannot be set,
   * the service just installed is removed again. Needs an elevated administrator.
   *
   * @param config the service's name, its command line (needed) and what else to set
   * @throws IllegalArgumentException when the configuration has no command line
   * @throws WindowsException with the code: {@link WindowsException#SCM_NOT_AVAILABLE} when not
   *     elevated, 1073 {@code ERROR_SERVICE_EXISTS}, 1078 {@code ERROR_DUPLICATE_SERVICE_NAME}
   *     (a display name in use), 1072 {@code ERROR_SERVICE_MARKED_FOR_DELETE}, 161 or 2 for a
   *     command line whose program cannot be told, or another
   */
  public static void install(Config config) {
    Calls.notNull(config, "the configuration");
    if (config.commandLine == null) {
      throw new IllegalArgumentException("a service is installed with its command line");
    }
    Velonar.ensureLoaded();
    check(
        "install the service",
        config.name,
        Bridge.installService0(config.name, config.displayName, config.commandLine));
    if (!config.changesMoreThanInstallSets()) {
      return;
    }
    int code = config.change();
    if (code != 0) {
      Bridge.uninstallService0(config.name);
      throw new WindowsException(
          code, "configure the service just installed", Calls.quoted(config.name));
    }
  }

  /**
   * Changes the configuration of an installed service: what the configuration sets, and its
   * dependencies, which Windows' change always replaces: the configuration names them ({@link
   * Config#dependencies}, an empty list for none). Needs an elevated administrator.
   *
   * @param config the service's name, its dependencies and what else to change
   * @throws IllegalArgumentException when the configuration does not name the dependencies
   * @throws WindowsException with the code: {@link WindowsException#SCM_NOT_AVAILABLE}, 1060
   *     {@code ERROR_SERVICE_DOES_NOT_EXIST}, 1057 {@code ERROR_INVALID_SERVICE_ACCOUNT}, 1078,
   *     or another
   */
  public static void reconfigure(Config config) {
    Calls.notNull(config, "the configuration");
    if (config.dependencies == null) {
      throw new IllegalArgumentException(
          "a change replaces the service's dependencies: name them (an empty list for none)");
    }
    Velonar.ensureLoaded();
    check("configure the service", config.name, config.change());
  }

  /**
   * Removes a service: it is marked for deletion and goes once it has stopped and every handle
   * to it is closed. It is neither stopped nor waited for. Needs an elevated administrator.
   *
   * @param serviceName the service (key) name
   * @throws WindowsException with the code: {@link WindowsException#SCM_NOT_AVAILABLE}, 1060,
   *     1072 (already marked), or another
   */
  public static void uninstall(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    check("remove the service", name, Bridge.uninstallService0(name));
  }

  /**
   * Asks a service to start and returns once the start is accepted: the service may still fail
   * while it starts ({@link #state} tells). Blocks while Windows starts the service's process,
   * up to 30 seconds by default.
   *
   * @param serviceName the service (key) name
   * @throws WindowsException with the code: 1056 {@code ERROR_SERVICE_ALREADY_RUNNING}, 1058
   *     {@code ERROR_SERVICE_DISABLED}, 1053 {@code ERROR_SERVICE_REQUEST_TIMEOUT}, 1060, or
   *     another
   */
  public static void start(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    check("start the service", name, Bridge.startService0(name));
  }

  /**
   * Asks a service to stop and waits while it makes progress, without an overall limit: each
   * rise of its checkpoint starts a new wait of its wait hint.
   *
   * @param serviceName the service (key) name
   * @throws WindowsException with the code: {@link WindowsException#SERVICE_NOT_STOPPED} when it
   *     accepted the stop but had not stopped when the wait ended, 1062 {@code
   *     ERROR_SERVICE_NOT_ACTIVE}, 1051 {@code ERROR_DEPENDENT_SERVICES_RUNNING}, 1060, or
   *     another
   */
  public static void stop(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    check("stop the service", name, Bridge.stopService0(name));
  }

  /**
   * Tells whether a service is installed.
   *
   * @param serviceName the service (key) name
   * @return true when it is; false when no service has the name
   * @throws WindowsException when it cannot be told ({@link WindowsException#SCM_NOT_AVAILABLE},
   *     5 {@code ERROR_ACCESS_DENIED})
   */
  public static boolean exists(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    int result = Bridge.queryStatus0(name);
    if (result == 1060) {
      return false;
    }
    negated("read the state of the service", name, result);
    return true;
  }

  /**
   * Reads a service's state.
   *
   * @param serviceName the service (key) name
   * @return its state
   * @throws WindowsException with the code: 1060 {@code ERROR_SERVICE_DOES_NOT_EXIST}, or
   *     another
   */
  public static State state(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    return State.fromCode(
        negated("read the state of the service", name, Bridge.queryStatus0(name)));
  }

  /**
   * Reads a service's start type.
   *
   * @param serviceName the service (key) name
   * @return its start type
   * @throws WindowsException with the code: 1060, 122 {@code ERROR_INSUFFICIENT_BUFFER} for a
   *     configuration over 8192 bytes, or another
   */
  public static StartType startType(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    return StartType.fromCode(
        negated("read the start type of the service", name, Bridge.getStartType0(name)));
  }

  /**
   * Reads the command line of a service's program, as it is stored.
   *
   * @param serviceName the service (key) name
   * @return the command line; empty when none is stored
   * @throws WindowsException with the code: 1060, 122, or another
   */
  public static String commandLine(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    String result = Bridge.getServiceBinary0(name);
    if (result != null && result.startsWith(" ")) {
      throw new WindowsException(
          Integer.parseInt(result.trim()),
          "read the command line of the service",
          Calls.quoted(name));
    }
    return result;
  }

  /**
   * Has Windows restart a service after each failure of its program, after a delay. Needs an
   * elevated administrator.
   *
   * @param serviceName the service (key) name
   * @param delayMs the time between a failure and the restart, in milliseconds
   * @throws WindowsException with the code: 1060, 1 {@code ERROR_INVALID_FUNCTION} on a system
   *     without failure actions, or another
   */
  public static void restartOnFailure(String serviceName, int delayMs) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Calls.notNegative(delayMs, "the delay");
    Velonar.ensureLoaded();
    check(
        "set the restart of the service",
        name,
        Bridge.setRestartServiceConfig0(name, true, delayMs));
  }

  /**
   * Removes a service's failure actions: Windows no longer restarts it. Needs an elevated
   * administrator.
   *
   * @param serviceName the service (key) name
   * @throws WindowsException with the code: 1060, or another
   */
  public static void clearFailureActions(String serviceName) {
    String name = Calls.nonEmptyName(serviceName, "the service's name");
    Velonar.ensureLoaded();
    check(
        "remove the failure actions of the service",
        name,
        Bridge.setRestartServiceConfig0(name, false, 0));
  }

  // A result code of 0 is success; any other is the failure's code.
  private static void check(String operation, String name, int result) {
    if (result != 0) {
      throw new WindowsException(result, operation, Calls.quoted(name));
    }
  }

  // A state or start type comes negated (0 or less); a positive result is a code.
  private static int negated(String operation, String name, int result) {
    if (result > 0) {
      throw new WindowsException(result, operation, Calls.quoted(name));
    }
    return -result;
  }
}
