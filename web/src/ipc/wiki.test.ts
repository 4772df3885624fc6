// The wiki-link service: the arguments resolve_wiki_link gets, its answer,
// and which failures are normalised.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { wikiService } from "./wiki";

let fake: FakeNative;

beforeEach(() => {
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

describe("wikiService", () => {
  it.each([
    ["a document in the open folder", "/r/docs/a.md", "/r", "Note", "/r/docs/Note.md"],
    ["no document and no root", null, null, "Note", null],
    ["a path target", "/x/a.md", null, "sub/Guide", "/x/sub/Guide.md"],
  ])("resolve with %s sends every argument, nulls included, and answers the reply", async (_name, docPath, root, target, found) => {
    fake.handle("resolve_wiki_link", () => found);
    await expect(wikiService.resolve(docPath, root, target)).resolves.toBe(found);
    expect(fake.callsOf("resolve_wiki_link")).toEqual([{ docPath, root, target }]);
  });

  it("passes error records on and turns framework texts into Errors", async () => {
    fake.handle("resolve_wiki_link", () => {
      throw { code: "internal", detail: "blocking pool gone" };
    });
    await expect(wikiService.resolve(null, "/r", "Note")).rejects.toEqual({ code: "internal", detail: "blocking pool gone" });
    fake.handle("resolve_wiki_link", () => {
      throw "invalid args `target` for command `resolve_wiki_link`: invalid type: integer `1`, expected a string";
    });
    const err: unknown = await wikiService.resolve(null, "/r", "Note").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(
      "invalid args `target` for command `resolve_wiki_link`: invalid type: integer `1`, expected a string",
    );
  });
});
