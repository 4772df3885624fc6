import { describe, expect, it } from "vitest";
import mermaid from "mermaid";
import { mermaidTheme } from "./mermaidTheme";

// The real Mermaid reads a diagram's directives and front matter; neither may
// loosen what every render sets. (The drawing itself needs a layout engine,
// so only the configuration the render ends up with is looked at.)
async function configAfter(source: string) {
  mermaid.initialize(mermaidTheme("light"));
  await mermaid.render(`directive-test-${Math.random().toString(36).slice(2)}`, source).catch(() => undefined);
  return mermaid.mermaidAPI.getConfig();
}

const LOOSENING = {
  securityLevel: "loose",
  startOnLoad: true,
  htmlLabels: true,
  secure: [],
  dompurifyConfig: { ADD_TAGS: ["script"], ADD_ATTR: ["onclick"] },
  flowchart: { htmlLabels: false },
  fontSize: 21,
};

describe("diagram directives", () => {
  it.each([
    ["an init directive", `%%{init: ${JSON.stringify(LOOSENING)}}%%\ngraph TD\n  A --> B`],
    ["an initialize directive", `%%{initialize: ${JSON.stringify(LOOSENING)}}%%\ngraph TD\n  A --> B`],
    [
      "front matter",
      `---\nconfig:\n  securityLevel: loose\n  startOnLoad: true\n  secure: []\n  dompurifyConfig:\n    ADD_TAGS: [script]\n  flowchart:\n    htmlLabels: false\n  fontSize: 21\n---\ngraph TD\n  A --> B`,
    ],
  ])("cannot loosen the security settings through %s", async (_name, source) => {
    const config = await configAfter(source);
    // The directive was read: a harmless key of it took effect.
    expect(config.fontSize).toBe(21);
    expect(config.securityLevel).toBe("strict");
    expect(config.startOnLoad).toBe(false);
    expect(config.dompurifyConfig?.ADD_TAGS ?? []).not.toContain("script");
    expect(config.flowchart?.htmlLabels).not.toBe(false);
    expect(config.secure).toEqual(expect.arrayContaining(["securityLevel", "dompurifyConfig", "htmlLabels"]));
  });
});
