import { describe, expect, it } from "vitest";
import description from "./commands.json";
import { BYTES_READ_LIMIT, commandModes, TEXT_READ_LIMIT } from "./commands";

// The native sources, read as text: the command table and the read limits are
// compared with commands.json here as well as in the native tests, so a change
// on one side only fails the web tests too. Found by content, not by path, so
// moving a native file keeps this test working.
const nativeSources = import.meta.glob<string>("../../../src/**/*.{cpp,hpp}", {
  query: "?raw",
  import: "default",
  eager: true,
});

function nativeTable(): Array<[string, string]> {
  const file = Object.values(nativeSources).find((text) => /kCommandTable\s*=\s*\{\{/.test(text));
  if (file === undefined) throw new Error("no native source defines kCommandTable");
  const body = file.slice(file.search(/kCommandTable\s*=\s*\{\{/), file.indexOf("}};"));
  return [...body.matchAll(/\{"([^"]+)",\s*CommandMode::(Sync|Async)\}/g)].map((m) => [m[1] ?? "", (m[2] ?? "").toLowerCase()]);
}

function nativeConstant(name: string): number {
  const pattern = new RegExp(`\\b${name}\\s*=\\s*([0-9']+)\\s*;`);
  for (const text of Object.values(nativeSources)) {
    const found = pattern.exec(text);
    if (found) return Number((found[1] ?? "").replaceAll("'", ""));
  }
  throw new Error(`no native source defines ${name}`);
}

describe("the command description", () => {
  it("lists the native command table's names and modes, in its order", () => {
    expect(Object.entries(description.commands)).toEqual(nativeTable());
  });

  it("holds 91 commands, 33 of them synchronous, with names the dispatcher can match", () => {
    const entries = Object.entries(commandModes);
    expect(entries).toHaveLength(91);
    expect(entries.filter(([, mode]) => mode === "sync")).toHaveLength(33);
    for (const [name, mode] of entries) {
      expect(["sync", "async"]).toContain(mode);
      expect(name).toMatch(/^[a-z][a-z_]{8,24}$/);
    }
  });

  it("states the read limits the native side applies", () => {
    expect(TEXT_READ_LIMIT).toBe(10_485_760);
    expect(TEXT_READ_LIMIT).toBe(nativeConstant("kMaxDocBytes"));
    expect(BYTES_READ_LIMIT).toBe(52_428_800);
    expect(BYTES_READ_LIMIT).toBe(nativeConstant("kMaxRead"));
  });
});
