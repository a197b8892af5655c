package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import java.io.FileOutputStream;
import java.util.EnumSet;
import java.util.List;
import java.util.concurrent.TimeUnit;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * The dialogs through the public API, in a virtual machine whose launcher (avian.exe) has no
 * manifest and which loads no common controls of its own: the library brings them. A Java
 * thread finds each dialog by its title and presses its buttons while the calling thread is
 * inside it.
 */
final class DialogsTest {
  private DialogsTest() {}

  private static final int TDM_CLICK_BUTTON = 0x0400 + 102;
  private static final int TDM_CLICK_VERIFICATION = 0x0400 + 113;

  /** An installer's window, to windowHandle: an object with a handle method. */
  static final class Frame {
    private final long handle;

    Frame(long handle) {
      this.handle = handle;
    }

    public long handle() {
      return handle;
    }
  }

  /** Waits for a dialog of the title on a thread of its own; found() tells whether it came. */
  static final class Watch extends Thread {
    private final String title;
    private final int button;
    private final boolean tick;
    volatile long dialog;
    volatile long owner;

    Watch(String title, int button, boolean tick) {
      this.title = title;
      this.button = button;
      this.tick = tick;
      start();
    }

    @Override
    public void run() {
      dialog = Windows.waitForDialog(title, 20000);
      if (dialog == 0) return;
      owner = Windows.owner(dialog);
      if (tick) Windows.sendMessage(dialog, TDM_CLICK_VERIFICATION, 1, 0);
      if (button > 0) Windows.postMessage(dialog, TDM_CLICK_BUTTON, button, 0);
    }
  }

  // Shown from a virtual machine without a manifest, nothing pressed: it closes itself when
  // its time runs out.
  static void testTheTaskDialogClosedByItsTimeout() throws Exception {
    String title = Library.uniqueName("api-timeout");
    Watch watch = new Watch(title, 0, false);
    long start = System.currentTimeMillis();
    Dialogs.TaskDialog.Outcome outcome = Dialogs.show(Dialogs.TaskDialog.titled(title)
        .instruction("Closes by itself").buttons("Yes", "No").icon(Dialogs.Icon.INFORMATION)
        .timeout(1500, TimeUnit.MILLISECONDS));
    long took = System.currentTimeMillis() - start;
    watch.join();
    require(watch.dialog != 0, "the task dialog was shown, without a manifest of the launcher's");
    expect(outcome.timedOut() && outcome.button() == -1 && !outcome.verificationChecked(),
        "closed by its timeout: " + outcome);
    expect(took >= 1400 && took < 15000, "after its time: " + took + " ms");
  }

  static void testButtonsAndTheBoxOverAnOwner() throws Exception {
    long window = Windows.createOwnerWindow(30, 30, 400, 300);
    require(window != 0, "an owner window");
    try {
      long owner = Dialogs.windowHandle(Frame.class.getMethod("handle"), new Frame(window));
      expectEqual(window, owner, "windowHandle with a real Method");
      int[][] cases = {{103, 1, 2}, {101, 0, 0}};
      for (int[] c : cases) {
        String title = Library.uniqueName("api-task");
        Watch watch = new Watch(title, c[0], c[1] == 1);
        Dialogs.TaskDialog.Outcome outcome = Dialogs.show(Dialogs.TaskDialog.titled(title)
            .instruction("Instruction").content("Content").icon(Dialogs.Icon.WARNING)
            .options(EnumSet.of(Dialogs.TaskOption.ALLOW_CANCELLATION))
            .verification("Do not ask again").buttons("Yes", "No", "Never").defaultButton(1)
            .owner(owner).timeout(60, TimeUnit.SECONDS));
        watch.join();
        require(watch.dialog != 0, "a dialog was shown");
        expectEqual(window, watch.owner, "over its owner");
        expectEqual(c[2], outcome.button(), "the button's index");
        expectEqual(c[1] == 1, outcome.verificationChecked(), "the box");
        expect(!outcome.timedOut(), "not timed out");
      }
    } finally {
      Windows.destroyWindow(window);
    }
  }

  static void testTheFileDialogCancelledThenConfirmed() throws Exception {
    File folder = ApiFixtures.newFolder("api-chooser");
    try {
      for (String name : new String[] {"a.txt", "b.txt"}) {
        new FileOutputStream(new File(folder, name)).close();
      }
      for (final boolean confirm : new boolean[] {false, true}) {
        final String title = Library.uniqueName("api-chooser");
        final boolean[] found = new boolean[1];
        Thread t = new Thread(new Runnable() {
          public void run() {
            long dialog = Windows.waitForDialog(title, 20000);
            found[0] = dialog != 0;
            if (dialog == 0) return;
            if (confirm) {
              Windows.confirmFileDialog(dialog, "b.txt");
            } else {
              Windows.cancelDialog(dialog);
            }
          }
        });
        t.start();
        Dialogs.FileDialog.Result result = Dialogs.show(Dialogs.FileDialog.toOpen().title(title)
            .okLabel("Take it").folder(folder).filter("Text", "*.txt", "*.log").selectedFilter(0)
            .options(EnumSet.of(Dialogs.FileOption.FILE_MUST_EXIST))
            .checkBox("Keep one", true).checkBox("Keep two", false));
        t.join();
        require(found[0], "the dialog was shown");
        expectEqual(!confirm, result.cancelled(), "cancelled as the user chose");
        if (confirm) {
          List<File> files = result.files();
          require(files.size() == 1, "one file chosen: " + files);
          expectEqual(Folders.shortPath(new File(folder, "b.txt")).getPath().toLowerCase(),
              Folders.shortPath(files.get(0)).getPath().toLowerCase(), "the chosen file");
          expect(result.isChecked(0) && !result.isChecked(1), "the boxes read back");
        } else {
          expect(result.files().isEmpty(), "no files when cancelled");
        }
      }
    } finally {
      ApiFixtures.delete(folder);
    }
  }

  static void testTheObjectPicker() {
    ComApartment apartment = ComApartment.enter();
    long window = Windows.createOwnerWindow(40, 40, 300, 200);
    try {
      require(Windows.startFakePicker(new String[] {"bob", "Administrators"},
          new String[] {"S-1-5-21-1-2-3-1002", "S-1-5-32-544"}), "the picker of the suite");
      List<Dialogs.DirectoryObject> objects = Dialogs.pickDirectoryObjects(
          EnumSet.of(Dialogs.PickerOption.MULTIPLE, Dialogs.PickerOption.USERS,
              Dialogs.PickerOption.GROUPS, Dialogs.PickerOption.LOCAL_ONLY));
      require(objects.size() == 2, "two objects: " + objects);
      expectEqual("bob", objects.get(0).name(), "the first name");
      expectEqual("S-1-5-21-1-2-3-1002", objects.get(0).sid(), "the first SID");
      expectEqual("S-1-5-32-544", objects.get(1).sid(), "the second SID");
      expectEqual(0, Windows.stopFakePicker(), "the picker's objects released");
    } finally {
      Windows.destroyWindow(window);
      apartment.close();
    }
  }

  // A dialog that cannot be shown says why: the directory object picker, in a process with no
  // window to show it over (avian.exe has no console window here either).
  static void testADialogThatCannotBeShownSaysWhy() {
    WindowsException e = ApiFixtures.expectFailure("the picker without a window of the process", new ApiFixtures.Call() {
      public void run() {
        Dialogs.pickDirectoryObjects(EnumSet.of(Dialogs.PickerOption.USERS));
      }
    }, 1400, 1168, 2);
    expect(e == null || e.getOperation().contains("picker"), "names the picker: " + e);
  }

}
