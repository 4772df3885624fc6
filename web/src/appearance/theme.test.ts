import { afterEach, describe, expect, it } from "vitest";
import { currentTheme, onThemeChange } from "./theme";

afterEach(() => {
  delete document.documentElement.dataset.theme;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("onThemeChange", () => {
  it("tells each change of the root's data-theme once, and nothing after the unsubscribe", async () => {
    const seen: string[] = [];
    const stop = onThemeChange((theme) => seen.push(theme));
    document.documentElement.dataset.theme = "dark";
    await settle();
    document.documentElement.dataset.theme = "dark";
    document.documentElement.setAttribute("lang", "de");
    await settle();
    document.documentElement.dataset.theme = "light";
    await settle();
    stop();
    document.documentElement.dataset.theme = "dark";
    await settle();
    expect(seen).toEqual(["dark", "light"]);
  });

  it("counts anything but dark as light", () => {
    expect(currentTheme()).toBe("light");
    document.documentElement.dataset.theme = "sepia";
    expect(currentTheme()).toBe("light");
    document.documentElement.dataset.theme = "dark";
    expect(currentTheme()).toBe("dark");
  });
});
