import { afterEach, describe, expect, it, vi } from "vitest";
import type { MermaidConfig } from "mermaid";
import type { MermaidApi } from "./loadMermaid";
import { mermaidLoader } from "./loadMermaid";
import { MERMAID_ID_PREFIX, mermaidRenderer } from "./renderMermaid";
import { MERMAID_PALETTES, MERMAID_SECURE_KEYS, mermaidTheme } from "./mermaidTheme";

afterEach(() => {
  document.body.innerHTML = "";
});

interface Call {
  id: string;
  text: string;
  config: MermaidConfig;
  finish: (svg?: string) => void;
  fail: (error: Error) => void;
}

/** A Mermaid that builds its temporary elements in the page, as the real one does, and settles when told. */
function fakeMermaid() {
  const calls: Call[] = [];
  let config: MermaidConfig = {};
  const api: MermaidApi = {
    initialize: (next) => {
      config = next;
    },
    render: (id, text) =>
      new Promise((resolve, reject) => {
        const holder = document.createElement("div");
        holder.id = `d${id}`;
        holder.innerHTML = `<svg id="${id}"></svg>`;
        document.body.append(holder);
        const stray = document.createElement("svg");
        stray.id = id;
        document.body.append(stray);
        calls.push({
          id,
          text,
          config,
          finish: (svg = `<svg xmlns="http://www.w3.org/2000/svg" id="${id}" viewBox="0 0 4 4"><text>${text}</text></svg>`) =>
            resolve({ svg }),
          fail: reject,
        });
      }),
  };
  return { api, calls };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("mermaidRenderer", () => {
  it("renders one after the other, each with the theme asked for, and leaves nothing in the page", async () => {
    const { api, calls } = fakeMermaid();
    const render = mermaidRenderer(() => Promise.resolve(api));
    const first = render("graph A", "dark");
    const second = render("graph B");
    await tick();
    expect(calls.map((c) => c.text)).toEqual(["graph A"]);
    expect(calls[0]!.config.themeVariables?.primaryColor).toBe(MERMAID_PALETTES.dark.node);
    calls[0]!.finish();
    expect(await first).toContain("graph A");
    await tick();
    expect(calls.map((c) => c.text)).toEqual(["graph A", "graph B"]);
    expect(calls[1]!.config.themeVariables?.primaryColor).toBe(MERMAID_PALETTES.light.node);
    calls[1]!.fail(new Error("Parse error on line 1"));
    await expect(second).rejects.toThrow("Parse error on line 1");
    const [a, b] = calls.map((c) => c.id);
    expect(a).toMatch(new RegExp(`^${MERMAID_ID_PREFIX}\\d+$`));
    expect(Number(b!.slice(MERMAID_ID_PREFIX.length))).toBe(Number(a!.slice(MERMAID_ID_PREFIX.length)) + 1);
    for (const id of [a!, b!]) expect(document.querySelectorAll(`[id="${id}"], [id="d${id}"]`)).toHaveLength(0);
  });

  it("goes on with the next render after a failed load, which the next render tries again", async () => {
    const { api, calls } = fakeMermaid();
    const importer = vi.fn<() => Promise<MermaidApi>>().mockRejectedValueOnce(new Error("chunk missing")).mockResolvedValue(api);
    const render = mermaidRenderer(mermaidLoader(importer));
    const first = render("graph A");
    const second = render("graph B");
    await expect(first).rejects.toThrow("chunk missing");
    await tick();
    calls[0]!.finish();
    expect(await second).toContain("graph B");
    expect(importer).toHaveBeenCalledTimes(2);
    expect(await Promise.all([render("graph C"), tick().then(() => calls[1]!.finish())])).toHaveLength(2);
    expect(importer).toHaveBeenCalledTimes(2);
  });

  it("cleans the SVG it returns", async () => {
    const { api, calls } = fakeMermaid();
    const render = mermaidRenderer(() => Promise.resolve(api));
    const result = render("graph A");
    await tick();
    calls[0]!.finish(
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4" onload="window.hit=1"><script>window.hit=2</script><text>ok</text></svg>`,
    );
    const svg = await result;
    expect(svg).toContain("ok");
    expect(svg).not.toMatch(/onload|script/);
  });
});

describe("mermaidLoader", () => {
  it("shares one load between its callers", async () => {
    const importer = vi.fn(() => Promise.resolve(fakeMermaid().api));
    const load = mermaidLoader(importer);
    const [a, b] = await Promise.all([load(), load()]);
    expect(a).toBe(b);
    expect(importer).toHaveBeenCalledTimes(1);
  });
});

describe("mermaidTheme", () => {
  it("carries the palette, the strict security level and the keys no diagram may change", () => {
    const light = mermaidTheme("light");
    const dark = mermaidTheme("dark");
    expect(light).toMatchObject({
      theme: "base",
      startOnLoad: false,
      securityLevel: "strict",
      themeCSS: ".eventWrapper { filter: none; }",
    });
    expect(dark.themeCSS).toBeUndefined();
    expect(dark.themeVariables).toMatchObject({ darkMode: true, primaryColor: "#1F2A2F", edgeLabelBackground: "#151C20", git0: "#E0703A" });
    expect(light.themeVariables).toMatchObject({
      secondaryColor: "#F0D8C6",
      noteBkgColor: "#E7DEC0",
      cScale0: "#CFE3DC",
      cScale8: "#CFE3DC",
    });
    expect(light.themeVariables).toMatchObject({ cScaleInv11: "#D2DCE8", cScaleLabel5: "#22313A", fontSize: "15px" });
    expect(light.themeVariables?.fontFamily).toMatch(/Cantarell.*sans-serif$/);
    for (const key of ["securityLevel", "startOnLoad", "dompurifyConfig", "htmlLabels", "secure"]) {
      expect(MERMAID_SECURE_KEYS).toContain(key);
      expect(light.secure).toContain(key);
    }
  });
});
