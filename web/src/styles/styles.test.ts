// The style sheets read as text: the skins' colour blocks against the skin
// table and the page's first-paint backgrounds, the dark blocks' coverage,
// the dark theme's contrast, and that every sheet colours through properties
// the base sheet defines.
import { describe, expect, it } from "vitest";
import html from "../../index.html?raw";
import { SKIN_TABLE, SKINS, type Skin } from "../appearance/skins";
import type { Theme } from "../appearance/theme";

const sheets: Record<string, string> = Object.fromEntries(
  Object.entries(import.meta.glob<string>("../**/*.css", { query: "?raw", import: "default", eager: true })).map(([file, text]) => [
    file.replace(/^\.\.\//, "").replace(/^\.\//, "styles/"),
    text,
  ]),
);
const base = sheets["styles/base.css"]!;

type Props = Record<string, string>;

const stripComments = (css: string) => css.replace(/\/\*[\s\S]*?\*\//g, "");

/** The custom properties of each rule that sets any, by selector (whitespace normalised). */
function propertyBlocks(css: string): Map<string, Props> {
  const blocks = new Map<string, Props>();
  for (const [, selector, body] of stripComments(css).matchAll(/([^{};]+)\{([^{}]*)\}/g)) {
    const props: Props = {};
    for (const [, name, value] of body!.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) props[name!] = value!.trim();
    if (Object.keys(props).length === 0) continue;
    const key = selector!.trim().replace(/\s+/g, " ");
    blocks.set(key, { ...blocks.get(key), ...props });
  }
  return blocks;
}

const blocks = propertyBlocks(base);
const block = (selector: string): Props => {
  const found = blocks.get(selector);
  if (!found) throw new Error(`base.css has no block ${selector}`);
  return found;
};

const lightSelector = (skin: Skin) => (skin === "ink" ? ":root" : `:root[data-skin="${skin}"]`);
const darkSelector = (skin: Skin) => (skin === "ink" ? ':root[data-theme="dark"]' : `:root[data-skin="${skin}"][data-theme="dark"]`);

/** What the root carries for a skin and theme: the cascade of the base sheet's blocks. */
function resolved(skin: Skin, theme: Theme): Props {
  const layers = [block(":root")];
  if (theme === "dark") layers.push(block(':root[data-theme="dark"]'));
  if (skin !== "ink") {
    layers.push(block(lightSelector(skin)));
    if (theme === "dark") layers.push(block(darkSelector(skin)));
  }
  return Object.assign({}, ...layers);
}

const SKIN_PROPERTIES = [
  "--accent",
  "--ai-reply-text",
  "--bg",
  "--border",
  "--callout-caution",
  "--callout-important",
  "--callout-note",
  "--callout-tip",
  "--callout-warning",
  "--chrome-bg",
  "--chrome-border",
  "--chrome-muted",
  "--code-bg",
  "--content-size",
  "--content-width",
  "--font-content",
  "--hover",
  "--hover-row",
  "--hover-soft",
  "--kbd-bg",
  "--kbd-border",
  "--kbd-shadow",
  "--link",
  "--mode-pill-bg",
  "--mode-pill-hover-bg",
  "--mode-pill-text",
  "--muted",
  "--panel-active",
  "--pre-bg",
  "--pre-border",
  "--quote-token-bg",
  "--quote-token-text",
  "--resizer",
  "--rule",
  "--selection",
  "--sidebar-text",
  "--stripe",
  "--text",
  "--toast-bg",
  "--toast-text",
  "--tree-guide",
  "--viewer-backdrop",
  "--zoom-button-bg",
];

const PAIRS = SKINS.flatMap((skin) => (["light", "dark"] as const).map((theme) => [skin, theme] as const));

/** The page's inline first-paint style: background by theme and skin. */
function bootBackground(skin: Skin, theme: Theme): string {
  const style = /<style>([\s\S]*?)<\/style>/.exec(html)?.[1] ?? "";
  const rules = [...style.matchAll(/html([^{]*)\{\s*background:\s*([^;]+);/g)].map(([, sel, bg]) => ({ sel: sel!.trim(), bg: bg!.trim() }));
  const wanted = [theme === "dark" ? '[data-theme="dark"]' : "", skin === "ink" ? "" : `[data-skin="${skin}"]`].join("");
  const match =
    rules.find((r) => r.sel === wanted) ??
    rules.find((r) => r.sel.replace(/(\[data-skin="\w+"\])(\[data-theme="dark"\])/, "$2$1") === wanted);
  if (!match) throw new Error(`index.html paints no background for ${skin}, ${theme}`);
  return match.bg;
}

describe("the skins' colours", () => {
  it.each(PAIRS)("%s, %s: the first-paint background, --bg and the skin table agree", (skin, theme) => {
    const props = resolved(skin, theme);
    const sample = SKIN_TABLE[skin].samples[theme];
    expect(bootBackground(skin, theme).toLowerCase()).toBe(props["--bg"]);
    expect({
      bg: props["--bg"],
      text: props["--text"],
      muted: props["--muted"],
      link: props["--link"],
      codeBg: props["--code-bg"],
      border: props["--border"],
    }).toEqual(sample);
  });

  it.each(SKINS)("%s: the font, size and width are the table's", (skin) => {
    const props = resolved(skin, "light");
    const info = SKIN_TABLE[skin];
    expect(props["--font-content"]).toBe(info.contentFont);
    expect(props["--content-size"]).toBe(`${info.contentSize}px`);
    expect(props["--content-width"]).toBe(`${info.contentWidth}px`);
    expect(resolved(skin, "dark")["--font-content"]).toBe(info.contentFont);
  });

  it.each(SKINS)("%s sets each skin property in its light and its dark block, and no other", (skin) => {
    const light = block(lightSelector(skin));
    const dark = block(darkSelector(skin));
    if (skin !== "ink") expect(Object.keys(light).sort()).toEqual(SKIN_PROPERTIES);
    for (const name of SKIN_PROPERTIES) {
      expect(light[name], `${skin} light ${name}`).toBeDefined();
      expect(dark[name], `${skin} dark ${name}`).toBeDefined();
    }
  });

  it.each(["paper", "manuscript"] as const)("%s's dark block sets again every property of its light block", (skin) => {
    const light = Object.keys(block(lightSelector(skin)));
    const dark = block(darkSelector(skin));
    expect(light.filter((name) => !(name in dark))).toEqual([]);
  });

  it("the base set carries the fonts, the zoom and the shared colours", () => {
    const root = resolved("ink", "light");
    expect(root["--content-zoom"]).toBe("1");
    for (const name of [
      "--font-body",
      "--font-mono",
      "--external-change-bg",
      "--search-match-bg",
      "--search-match-current-bg",
      "--shadow-popover",
    ]) {
      expect(root[name], name).toBeDefined();
    }
    expect(Object.keys(root).filter((n) => n.startsWith("--hl-")).length).toBeGreaterThanOrEqual(9);
    // Linux families stand before each generic family.
    expect(root["--font-body"]).toMatch(/system-ui, Cantarell, "Noto Sans CJK SC", sans-serif$/);
    expect(root["--font-mono"]).toMatch(/"DejaVu Sans Mono", monospace$/);
  });
});

// Colours as the sheet writes them: #rgb, #rrggbb, rgb() and rgba().
type Rgba = [number, number, number, number];

function parseColour(value: string): Rgba {
  const v = value.trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(v)?.[1];
  if (hex) {
    const full = hex.length === 3 ? [...hex].map((c) => c + c).join("") : hex;
    return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)).concat(1) as Rgba;
  }
  const fn = /^rgba?\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\s*\)$/.exec(v);
  if (fn) return [Number(fn[1]), Number(fn[2]), Number(fn[3]), fn[4] === undefined ? 1 : Number(fn[4])];
  throw new Error(`not a colour: ${value}`);
}

/** `top` painted over the opaque `under`. */
function over(top: Rgba, under: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i]! * a + under[i]! * (1 - a)).concat(1) as Rgba;
}

function luminance([r, g, b]: Rgba): number {
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

describe("the dark theme's contrast", () => {
  /** [text, background, what the background lies on (for translucent ones)] */
  const DRAWN: Array<[string, string, string?]> = [
    ...["--text", "--muted", "--link", "--ai-reply-text"].flatMap((fg) =>
      ["--bg", "--code-bg", "--pre-bg", "--stripe"].map((bg): [string, string, string] => [fg, bg, "--bg"]),
    ),
    ["--text", "--selection"],
    ["--text", "--kbd-bg"],
    ["--text", "--search-match-bg", "--bg"],
    ["--text", "--search-match-current-bg", "--bg"],
    ["--text", "--search-match", "--chrome-bg"],
    ["--text", "--external-change-bg", "--bg"],
    ...["--sidebar-text", "--chrome-muted", "--muted", "--text", "--link"].flatMap((fg) =>
      ["--chrome-bg", "--hover", "--hover-row", "--hover-soft", "--panel-active"].map((bg): [string, string, string] => [
        fg,
        bg,
        "--chrome-bg",
      ]),
    ),
    ["--text", "--hover-soft", "--bg"],
    ["--toast-text", "--toast-bg"],
    ["--mode-pill-text", "--mode-pill-bg"],
    ["--mode-pill-text", "--mode-pill-hover-bg"],
    ["--quote-token-text", "--quote-token-bg", "--bg"],
    ["--accent-text", "--accent"],
    ["--danger-text", "--bg"],
    ["--danger-text", "--chrome-bg"],
    ["--danger-text", "--danger-bg"],
    ["--notice-text", "--notice-bg"],
    ...["keyword", "string", "number", "comment", "title", "type", "attr", "meta", "variable"].map((k): [string, string] => [
      `--hl-${k}`,
      "--pre-bg",
    ]),
    ["--text", "--hl-addition-bg"],
    ["--text", "--hl-deletion-bg"],
  ];

  it.each(SKINS)("%s: every text colour keeps 4.5:1 on each background it is drawn on", (skin) => {
    const props = resolved(skin, "dark");
    const colour = (name: string) => parseColour(props[name] ?? `missing ${name}`);
    const low: string[] = [];
    const check = (fg: string, bg: Rgba, label: string) => {
      const ratio = contrast(colour(fg), bg);
      if (ratio < 4.5) low.push(`${fg} on ${label}: ${ratio.toFixed(2)}`);
    };
    for (const [fg, bg, under] of DRAWN) check(fg, under ? over(colour(bg), colour(under)) : colour(bg), bg);
    // Callout markers, in the callout's colour on its 9 % tint of the page.
    for (const kind of ["note", "tip", "important", "warning", "caution"]) {
      const c = colour(`--callout-${kind}`);
      check(`--callout-${kind}`, over([c[0], c[1], c[2], 0.09], colour("--bg")), "its tint");
    }
    expect(low).toEqual([]);
  });
});

describe("every sheet", () => {
  const defined = new Set([...blocks.values()].flatMap((props) => Object.keys(props)));
  // Set on an element by the sheet itself or by code, not on the root.
  const local = new Set([
    "--split-left",
    "--tree-guide-x",
    "--toc-depth",
    "--image-width",
    "--image-height",
    "--row-window-gap",
    "--caret-color",
    "--callout-color",
    "--danger",
  ]);

  it.each(Object.keys(sheets).filter((f) => f !== "styles/base.css"))("%s uses only properties the base sheet defines", (file) => {
    const css = stripComments(sheets[file]!);
    const unknown = [...css.matchAll(/var\((--[\w-]+)/g)]
      .map((m) => m[1]!)
      .filter((name) => !defined.has(name) && !local.has(name) && !name.startsWith("--sample-"));
    expect(unknown).toEqual([]);
    // Root properties are the base sheet's: one set elsewhere would depend on the order the sheets load in.
    expect([...propertyBlocks(css).keys()].filter((sel) => /^(:root|html)\b/.test(sel))).toEqual([]);
  });

  // A rule for elements inside the root keyed on the root's theme or skin
  // makes the engine look through every element of the page, background
  // documents included, at each switch; the blocks on the root alone do not.
  it.each(Object.keys(sheets))("%s selects nothing inside the root by its theme or skin", (file) => {
    const selectors = [...stripComments(sheets[file]!).matchAll(/([^{};]+)\{/g)].flatMap(([, list]) => list!.split(","));
    const keyed = selectors
      .map((sel) => sel.trim().replace(/\s+/g, " "))
      .filter((sel) => /\[data-(theme|skin)(?=[\]=~|^$*])[^\]]*\][^,]*?[\s>+~]\S/.test(sel));
    expect(keyed).toEqual([]);
  });

  it.each(Object.keys(sheets))("%s: a fallback kept after a property is the base set's value", (file) => {
    const light = resolved("ink", "light");
    const dark = resolved("ink", "dark");
    const css = stripComments(sheets[file]!);
    const wrong = [...css.matchAll(/var\((--[\w-]+),\s*([^()]*(?:\([^()]*\))?[^()]*)\)/g)]
      .filter(([, name]) => defined.has(name!))
      .filter(([, name, fallback]) => fallback!.trim() !== light[name!] && fallback!.trim() !== dark[name!])
      .map(([whole]) => whole);
    expect(wrong).toEqual([]);
  });
});
