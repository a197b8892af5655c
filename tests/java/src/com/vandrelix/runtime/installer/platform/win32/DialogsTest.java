package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import java.lang.reflect.Method;
import velonar.javatest.Check;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * The dialogs, shown and closed as the native dialog tests do: a Java thread finds each dialog
 * by its title and presses its buttons while the calling thread is inside the native.
 */
final class DialogsTest {
  private DialogsTest() {}

  private static final int WM_CLOSE = 0x0010;
  private static final int TDM_CLICK_BUTTON = 0x0400 + 102;
  private static final int TDM_CLICK_VERIFICATION = 0x0400 + 113;

  /** A window as an installer's Java window is to getHwnd0: an object with a handle method. */
  static class Frame {
    final long handle;
    int calls;

    Frame(long handle) {
      this.handle = handle;
    }

    long nativeHandle() {
      ++calls;
      if (handle == -2) throw new IllegalStateException("window gone");
      return handle;
    }

    long otherHandle() {
      return 99;
    }
  }

  /** Runs body on a Java thread of its own; join() waits for it. */
  private static Thread driver(Runnable body) {
    Thread t = new Thread(body);
    t.start();
    return t;
  }

  // getHwnd0 keeps the first Method it resolves for the life of the process, so the whole story
  // is one case (a process of its own).
  static void testGetHwndWithARealMethodThenTheTaskDialogOverIt() throws Exception {
    // The library brings the common controls 6 the task dialog needs (avian.exe has no
    // manifest): nothing of the suite's own makes their context.
    long window = Windows.createOwnerWindow(20, 20, 400, 300);
    require(window != 0, "an owner window");
    try {
      Frame frame = new Frame(window);
      Method handle = Frame.class.getDeclaredMethod("nativeHandle");
      Method other = Frame.class.getDeclaredMethod("otherHandle");
      expectEqual(0L, WinGuiHelper.getHwnd0(handle, null), "no window object: no owner");
      expectEqual(0L, WinGuiHelper.getHwnd0(null, frame), "no method: no owner");
      expectEqual(0, frame.calls, "nothing called yet");
      expectEqual(window, WinGuiHelper.getHwnd0(handle, frame), "the handle the method returns");
      expectEqual(window, WinGuiHelper.getHwnd0(other, frame), "the first Method stays in use");
      expectEqual(0L, WinGuiHelper.getHwnd0(handle, "not a frame"), "not an instance: no owner");
      expectEqual(2, frame.calls, "called on the frame only");
      try {
        WinGuiHelper.getHwnd0(handle, new Frame(-2));
        Check.expect(false, "the method's exception reaches the caller");
      } catch (IllegalStateException e) {
        expectEqual("window gone", e.getMessage(), "the method's own exception");
      }

      // The task dialog over that owner, its third button pressed and its box ticked.
      final String title = Library.uniqueName("task");
      final long[] seenOwner = new long[1];
      Thread t = driver(new Runnable() {
        public void run() {
          long dialog = Windows.waitForDialog(title, 20000);
          if (dialog == 0) return;
          seenOwner[0] = Windows.owner(dialog);
          Windows.sendMessage(dialog, TDM_CLICK_VERIFICATION, 1, 0);
          Windows.postMessage(dialog, TDM_CLICK_BUTTON, 103, 0);
        }
      });
      int result = VistaTaskDialog.show0(WinGuiHelper.getHwnd0(handle, frame), title,
          "Main instruction", "Content", 0, 32515, 0, "Do not ask again",
          new String[] {"Yes", "No", "Never"}, 1);
      t.join();
      expectEqual(-3, result, "the third button, the box ticked");
      expectEqual(window, seenOwner[0], "shown over the window getHwnd0 gave");
    } finally {
      Windows.destroyWindow(window);
    }
  }

  static void testTheFileChooserCancelledThenConfirmed() throws Exception {
    File folder = Fixtures.newFolder("chooser");
    try {
      for (String name : new String[] {"a.txt", "b.txt"}) {
        new java.io.FileOutputStream(new File(folder, name)).close();
      }
      VistaFileChooser.initialize0();
      for (final boolean confirm : new boolean[] {false, true}) {
        final String title = Library.uniqueName("chooser");
        final boolean[] found = new boolean[1];
        Thread t = driver(new Runnable() {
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
        boolean[] states = {true, false};
        String[] paths = VistaFileChooser.displayDialog0(0, title, "Take it",
            folder.getAbsolutePath(), null, 0, 0, false, null, new String[] {"Text"},
            new String[] {"*.txt"}, 0, new String[] {"Keep one", "Keep two"}, states);
        t.join();
        require(found[0], "the dialog was shown");
        if (!confirm) {
          expectEqual(null, paths, "cancelled: null");
        } else {
          require(paths != null && paths.length == 1, "one path chosen");
          // Compared in their short forms: the dialog may give either.
          String chosen = new File(folder, "b.txt").getAbsolutePath();
          expectEqual(FolderInfo.getShortPathName0(chosen).toLowerCase(),
              FolderInfo.getShortPathName0(paths[0]).toLowerCase(), "the chosen file");
          expectEqual(true, states[0], "the box states read back");
          expectEqual(false, states[1], "the box states read back");
        }
      }
    } finally {
      Fixtures.delete(folder);
    }
  }

  static void testTheObjectPickerGivesItsResults() {
    // The platform's picker cancels at once under Wine: one of the suite's own answers.
    expect(ShellLink.initialize0(), "a single-threaded apartment on this thread");
    long window = Windows.createOwnerWindow(40, 40, 300, 200);
    try {
      require(Windows.startFakePicker(new String[] {"alice", "Administrators"},
          new String[] {"S-1-5-21-1-2-3-1001", "S-1-5-32-544"}), "the picker of the suite");
      ObjectPicker.Result[] results = ObjectPicker.show0(true, true, true, false, true);
      require(results != null && results.length == 2, "two results");
      expectEqual("alice", results[0].name, "the first name");
      expectEqual("user", results[0].className, "the first class");
      expectEqual("S-1-5-21-1-2-3-1001", results[0].sid, "the first SID");
      expectEqual("S-1-5-32-544", results[1].sid, "the second SID");
      expect(results[0].getClass() == ObjectPicker.Result.class, "results of the declared class");
      expectEqual(window, Windows.fakePickerOwner(), "shown over the process's window");
      expectEqual(0, Windows.stopFakePicker(), "the library released the picker's objects");
    } finally {
      Windows.destroyWindow(window);
      ShellLink.uninitialize();
    }
  }
}
