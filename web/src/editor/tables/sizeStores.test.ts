import { describe, expect, it } from "vitest";
import { COLUMN_WIDTHS_KEY, createColumnWidthStore, createRowHeightStore, MAX_CHARS, ROW_HEIGHTS_KEY } from "./sizeStores";

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    storage: { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) },
  };
}

function stores(initial: Record<string, string> = {}, start = 1000) {
  const mem = memory(initial);
  let clock = start;
  const options = { storage: () => mem.storage, now: () => clock++ };
  return { mem, widths: createColumnWidthStore(options), heights: createRowHeightStore(options) };
}

const stored = (tables: unknown, at = 5) => JSON.stringify({ "/docs/a.md": { at, tables } });

describe("column width store: what a read keeps", () => {
  it.each<[string, unknown, Record<string, number[]>]>([
    ["a valid entry", { "0:2": [100, 200] }, { "0:2": [100, 200] }],
    ["rounding and the 4000 px cap", { "1:2": [10.6, 99999] }, { "1:2": [11, 4000] }],
    ["one bad width drops the table entry", { "0:2": [100, 0], "1:1": [50] }, { "1:1": [50] }],
    ["a non-number width", { "0:2": [100, "7"] }, {}],
    ["a width of Infinity", { "0:1": [null] }, {}],
    ["a length other than the column count", { "0:3": [1, 2] }, {}],
    ["a column count of 0 or above 100", { "0:0": [], "1:101": Array(101).fill(5) }, {}],
    ["a table index of five digits", { "12345:1": [5] }, {}],
    ["a key with extra text", { "0:1x": [5], " 0:1": [5] }, {}],
  ])("%s", (_name, tables, expected) => {
    const { widths } = stores({ [COLUMN_WIDTHS_KEY]: stored(tables) });
    expect(widths.load("/docs/a.md")).toEqual(expected);
  });

  it("keeps the 100 lowest table indices", () => {
    const tables = Object.fromEntries(Array.from({ length: 120 }, (_, i) => [`${119 - i}:1`, [10]]));
    const { widths } = stores({ [COLUMN_WIDTHS_KEY]: stored(tables) });
    const keys = Object.keys(widths.load("/docs/a.md"));
    expect(keys).toHaveLength(100);
    expect(keys).toContain("0:1");
    expect(keys).toContain("99:1");
    expect(keys).not.toContain("100:1");
  });

  it.each([
    ["not JSON", "{oops"],
    ["an array", "[1,2]"],
    ["a relative path", JSON.stringify({ "docs/a.md": { at: 1, tables: { "0:1": [5] } } })],
  ])("reads %s as empty", (_name, raw) => {
    const { widths } = stores({ [COLUMN_WIDTHS_KEY]: raw });
    expect(widths.load("/docs/a.md")).toEqual({});
    expect(widths.load("docs/a.md")).toEqual({});
  });

  it("never throws when the storage fails", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    const widths = createColumnWidthStore({ storage: () => broken });
    expect(widths.load("/a.md")).toEqual({});
    expect(() => widths.save("/a.md", { "0:1": [5] })).not.toThrow();
    expect(() => widths.renamePath("/a.md", "/b.md")).not.toThrow();
    expect(() => widths.removeUnder("/")).not.toThrow();
  });
});

describe("row height store: what a read keeps", () => {
  it.each<[string, unknown, unknown]>([
    [
      "sorted rows, the first of a repeated row",
      [
        {
          table: 0,
          count: 3,
          heights: [
            { row: 2, height: 30.4 },
            { row: 1, height: 20 },
            { row: 2, height: 90 },
          ],
        },
      ],
      [
        {
          table: 0,
          count: 3,
          heights: [
            { row: 1, height: 20 },
            { row: 2, height: 30 },
          ],
        },
      ],
    ],
    ["a row outside the count", [{ table: 0, count: 2, heights: [{ row: 2, height: 20 }] }], []],
    ["an entry with no valid height", [{ table: 0, count: 2, heights: [{ row: 0, height: 0 }] }], []],
    [
      "a repeated table number",
      [
        { table: 1, count: 2, heights: [{ row: 0, height: 20 }] },
        { table: 1, count: 2, heights: [{ row: 1, height: 40 }] },
      ],
      [{ table: 1, count: 2, heights: [{ row: 0, height: 20 }] }],
    ],
    ["a table number above 9999", [{ table: 10000, count: 2, heights: [{ row: 0, height: 20 }] }], []],
    ["a count of 0", [{ table: 0, count: 0, heights: [{ row: 0, height: 20 }] }], []],
  ])("%s", (_name, tables, expected) => {
    const { heights } = stores({ [ROW_HEIGHTS_KEY]: stored(tables) });
    expect(heights.load("/docs/a.md")).toEqual(expected);
  });
});

describe("size stores: saving and pruning", () => {
  it("ignores a relative path and removes the entry when nothing valid is saved", () => {
    const { widths, mem } = stores();
    widths.save("docs/a.md", { "0:1": [10] });
    expect(mem.data.size).toBe(0);
    widths.save("C:\\docs\\a.md", { "0:1": [10] });
    widths.save("/docs/a.md", { "0:1": [10] });
    expect(widths.load("/docs/a.md")).toEqual({ "0:1": [10] });
    widths.save("/docs/a.md", { "0:1": [0] });
    expect(widths.load("/docs/a.md")).toEqual({});
    expect(widths.load("C:\\docs\\a.md")).toEqual({ "0:1": [10] });
  });

  it("lets the 201st document evict the oldest by at", () => {
    const { widths } = stores();
    for (let i = 0; i < 201; i++) widths.save(`/docs/${i}.md`, { "0:1": [10] });
    expect(widths.load("/docs/0.md")).toEqual({});
    expect(widths.load("/docs/1.md")).toEqual({ "0:1": [10] });
    expect(widths.load("/docs/200.md")).toEqual({ "0:1": [10] });
  });

  it("drops the oldest documents once the stored text would pass the size cap", () => {
    const { widths, mem } = stores();
    // Each document takes about 100 × 100 columns' worth of characters.
    const big = Object.fromEntries(Array.from({ length: 100 }, (_, t) => [`${t}:100`, Array(100).fill(4000)]));
    for (let i = 0; i < 30; i++) widths.save(`/docs/${i}.md`, big);
    const raw = mem.data.get(COLUMN_WIDTHS_KEY)!;
    expect(raw.length).toBeLessThanOrEqual(MAX_CHARS);
    const kept = Object.keys(JSON.parse(raw) as object);
    expect(kept.length).toBeGreaterThan(0);
    expect(kept.length).toBeLessThan(30);
    expect(kept).toContain("/docs/29.md");
    expect(kept).not.toContain("/docs/0.md");
  });

  it("renames a path and everything beneath it, leaving look-alike siblings alone", () => {
    const { widths, heights } = stores();
    for (const p of ["/a/b", "/a/b/x.md", "/a/b/c/y.md", "/a/bc", "/a/bc/z.md"]) {
      widths.save(p, { "0:1": [10] });
      heights.save(p, [{ table: 0, count: 2, heights: [{ row: 1, height: 40 }] }]);
    }
    widths.renamePath("/a/b", "/n");
    heights.renamePath("/a/b", "/n");
    for (const store of [widths, heights]) {
      for (const p of ["/n", "/n/x.md", "/n/c/y.md", "/a/bc", "/a/bc/z.md"]) expect(store.load(p)).not.toEqual(store.load("/none"));
      for (const p of ["/a/b", "/a/b/x.md", "/a/b/c/y.md"]) expect(store.load(p)).toEqual(store.load("/none"));
    }
  });

  it("removes a path and everything beneath it", () => {
    const { widths } = stores();
    for (const p of ["/a/b.md", "/a/b.md/x.md", "/a/b.mdx"]) widths.save(p, { "0:1": [10] });
    widths.removeUnder("/a/b.md");
    expect(widths.load("/a/b.md")).toEqual({});
    expect(widths.load("/a/b.md/x.md")).toEqual({});
    expect(widths.load("/a/b.mdx")).toEqual({ "0:1": [10] });
  });
});
