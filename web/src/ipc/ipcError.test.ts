import { describe, expect, it } from "vitest";
import { installFakeNative } from "../test/fakeNative";
import { invoke } from "./bridge";
import type { CommandName } from "./commands";
import { isIpcError, normalised, rethrowAsError } from "./ipcError";

describe("isIpcError", () => {
  const cases: Array<[string, unknown, boolean]> = [
    ["code alone", { code: "not-found" }, true],
    ["code and detail", { code: "not-found", detail: "/a" }, true],
    ["an empty detail", { code: "write-failed", detail: "" }, true],
    ["an empty code", { code: "" }, false],
    ["a non-text code", { code: 3 }, false],
    ["a null detail", { code: "x", detail: null }, false],
    ["a string", "not-found", false],
    ["null", null, false],
  ];
  it.each(cases)("%s → %s", (_name, value, expected) => {
    expect(isIpcError(value)).toBe(expected);
  });
});

describe("rethrowAsError", () => {
  it("passes Errors and error records on unchanged and wraps anything else in an Error", () => {
    const error = new TypeError("bad");
    const record = { code: "disk-changed" };
    const thrown = (value: unknown) => {
      try {
        rethrowAsError(value);
      } catch (e) {
        return e;
      }
      return expect.fail("did not throw");
    };
    expect(thrown(error)).toBe(error);
    expect(thrown(record)).toBe(record);
    const wrapped = thrown("invalid args `path` for command `read_disk`");
    expect(wrapped).toBeInstanceOf(Error);
    expect((wrapped as Error).message).toBe("invalid args `path` for command `read_disk`");
  });

  it("turns the framework's not-found text of a normalised call into an Error with that message", async () => {
    const fake = installFakeNative();
    try {
      const err = await normalised(invoke("no_such_command" as CommandName)).catch((e: unknown) => e);
      expect(err).toBeInstanceOf(Error);
      expect((err as Error).message).toBe("Command no_such_command not found");
    } finally {
      fake.uninstall();
    }
  });
});
