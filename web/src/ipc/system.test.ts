// System information and the system's languages.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { systemService } from "./system";

let fake: FakeNative;

beforeEach(() => {
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

describe("systemService", () => {
  it("gives an empty locale list when system_locales fails or answers something else", async () => {
    fake.handle("system_locales", () => ["de-DE", "en-US"]);
    await expect(systemService.systemLocales()).resolves.toEqual(["de-DE", "en-US"]);
    fake.handle("system_locales", () => "de-DE");
    await expect(systemService.systemLocales()).resolves.toEqual([]);
    fake.handle("system_locales", () => {
      throw "Command system_locales not found";
    });
    await expect(systemService.systemLocales()).resolves.toEqual([]);
  });

  it("reports the version with the system, or with null when system_info fails", async () => {
    fake.handle("plugin:app|version", () => "1.3.6");
    fake.handle("system_info", () => ({ os: "6.1.0", arch: "x86_64" }));
    await expect(systemService.aboutInfo()).resolves.toEqual({ version: "1.3.6", system: { os: "6.1.0", arch: "x86_64" } });
    fake.handle("system_info", () => {
      throw { code: "internal", detail: "uname" };
    });
    await expect(systemService.aboutInfo()).resolves.toEqual({ version: "1.3.6", system: null });
  });
});
