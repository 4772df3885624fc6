import { describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { createTreeRefresh } from "./treeRefresh";

describe("tree-changed", () => {
  it.each([
    { name: "the sidebar's root is refreshed", current: "/notes", root: "/notes", refreshed: true },
    { name: "another root is ignored", current: "/notes", root: "/old", refreshed: false },
    { name: "a root with a trailing slash is another string", current: "/notes", root: "/notes/", refreshed: false },
    { name: "without a sidebar folder nothing happens", current: null, root: "/notes", refreshed: false },
  ])("$name", ({ current, root, refreshed }) => {
    const refresh = vi.fn(async () => {});
    const markSearchStale = vi.fn();
    createTreeRefresh({ currentRoot: () => current, refresh, markSearchStale, notify: () => {} })(root);
    expect(refresh).toHaveBeenCalledTimes(refreshed ? 1 : 0);
    expect(markSearchStale).toHaveBeenCalledTimes(refreshed ? 1 : 0);
  });

  it("reports a failed refresh as a notice", async () => {
    setLocale("en");
    const notices: string[] = [];
    createTreeRefresh({
      currentRoot: () => "/notes",
      refresh: async () => {
        throw new Error("listing failed");
      },
      markSearchStale: () => {},
      notify: (m) => notices.push(m),
    })("/notes");
    await vi.waitFor(() => expect(notices).toEqual(["listing failed"]));
  });
});
