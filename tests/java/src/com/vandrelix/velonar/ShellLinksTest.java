package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.require;

import java.io.File;

/** Shell links through the public API, on a thread with and without an apartment of its own. */
final class ShellLinksTest {
  private ShellLinksTest() {}

  static void testALinkSavedAndOneThatCannotBe() throws Exception {
    final File folder = ApiFixtures.newFolder("api-link");
    try {
      File target = new File(Folders.system(), "notepad.exe");
      File link = new File(folder, "an api link.lnk");
      // No apartment here: save enters one for its call.
      ShellLinks.save(ShellLinks.Link.at(link).to(target).arguments("--x").workingFolder(folder)
          .icon(target).description("a link").window(WindowState.MINIMIZED).runAsAdministrator(true));
      require(link.isFile() && link.length() > 0, "the link file was written");
      // Inside an apartment the caller holds, as a program writing several links does.
      ComApartment apartment = ComApartment.enter();
      try {
        File second = new File(folder, "second.lnk");
        ShellLinks.save(ShellLinks.Link.at(second).to(folder));
        expect(second.isFile(), "a link to a folder, in the caller's apartment");
      } finally {
        apartment.close();
      }
      ApiFixtures.expectFailure("a link in a folder that is not there", new ApiFixtures.Call() {
        public void run() {
          ShellLinks.save(ShellLinks.Link.at(new File(folder, "none\\x.lnk")).to(folder));
        }
      }, 3, 2);
      ShellLinks.notifyShell(null, folder);
    } finally {
      ApiFixtures.delete(folder);
    }
  }
}
