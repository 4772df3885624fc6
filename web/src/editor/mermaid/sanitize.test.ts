import { describe, expect, it } from "vitest";
import { sanitizeSvg, withoutImports } from "./sanitize";

const svg = (inner: string, attrs = "") =>
  `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" id="m" viewBox="0 0 10 10"${attrs}>${inner}</svg>`;

/** The cleaned markup read back as an SVG document. */
function clean(markup: string): Document {
  const out = sanitizeSvg(markup);
  const doc = new DOMParser().parseFromString(out, "image/svg+xml");
  expect(doc.querySelector("parsererror")).toBeNull();
  return doc;
}

const allAttributes = (doc: Document) =>
  [...doc.querySelectorAll("*")].flatMap((el) => [...el.attributes].map((a) => `${a.name}=${a.value}`));

describe("sanitizeSvg", () => {
  it("drops script elements, also inside foreignObject labels", () => {
    const doc = clean(
      svg(
        `<script>window.hit=1</script><g><foreignObject width="10" height="10"><div xmlns="http://www.w3.org/1999/xhtml"><script>window.hit=2</script><span>ok</span></div></foreignObject></g>`,
      ),
    );
    expect(doc.querySelectorAll("script")).toHaveLength(0);
    expect(doc.documentElement.textContent).not.toContain("window.hit");
  });

  it("drops event attributes", () => {
    const doc = clean(
      svg(
        `<rect onclick="window.hit=1" width="1" height="1"/><image onload="window.hit=2" onerror="window.hit=3" href="data:image/png;base64,AA=="/>`,
        ` onload="window.hit=4"`,
      ),
    );
    expect(allAttributes(doc).filter((a) => a.toLowerCase().startsWith("on"))).toEqual([]);
    expect(doc.querySelector("rect")).not.toBeNull();
  });

  it.each([
    ["javascript: in href", `<a href="javascript:alert(1)"><text>x</text></a>`],
    ["javascript: in xlink:href", `<a xlink:href="javascript:alert(1)"><text>x</text></a>`],
    ["javascript: with blanks and case", `<a href="  JaVaScRiPt:alert(1)"><text>x</text></a>`],
    ["a tab inside the scheme", `<a href="java&#9;script:alert(1)"><text>x</text></a>`],
    ["another scheme", `<a href="file:///etc/passwd"><text>x</text></a>`],
    ["a relative address", `<image href="secret.png"/>`],
  ])("removes links to anything but the web, data and the diagram: %s", (_name, inner) => {
    const doc = clean(svg(inner));
    expect(allAttributes(doc).filter((a) => /href|src/i.test(a))).toEqual([]);
  });

  it("keeps web, data and in-diagram links", () => {
    const doc = clean(
      svg(
        `<a href="https://example.org/a"><text>x</text></a><image href="data:image/png;base64,AA=="/><a xlink:href="#arrow"><text>y</text></a><image xlink:href="http://127.0.0.1/x.png"/>`,
      ),
    );
    const links = allAttributes(doc).filter((a) => /href/.test(a));
    expect(links).toEqual([
      "href=https://example.org/a",
      "href=data:image/png;base64,AA==",
      "xlink:href=#arrow",
      "xlink:href=http://127.0.0.1/x.png",
    ]);
  });

  it("takes @import out of style elements and style attributes, escaped spellings too", () => {
    const doc = clean(
      svg(
        `<style>@import url("http://127.0.0.1/a.css"); #m .node { fill: red; } @IMPORT 'b.css'; @\\69mport "c.css"; @im\\port "d.css";</style>` +
          `<rect style="fill: blue; @import url(http://127.0.0.1/e.css)" width="1" height="1"/>`,
      ),
    );
    const style = doc.querySelector("style")!.textContent;
    expect(style).toContain("#m .node { fill: red; }");
    expect(withoutImports(style).toLowerCase()).not.toMatch(/@import|@\\69mport|@im\\port/);
    expect(style.toLowerCase()).not.toMatch(/@import|@\\69mport|@im\\port/);
    const attr = doc.querySelector("rect")!.getAttribute("style")!;
    expect(attr).toContain("fill: blue");
    expect(attr.toLowerCase()).not.toContain("@import");
  });

  it("keeps the text of labels drawn as HTML in foreignObject", () => {
    const doc = clean(
      svg(
        `<g class="label"><foreignObject width="60" height="24"><div xmlns="http://www.w3.org/1999/xhtml" style="display: table-cell;"><span class="nodeLabel"><p>Start <b>here</b></p></span></div></foreignObject></g>`,
      ),
    );
    const object = doc.querySelector("foreignObject");
    expect(object).not.toBeNull();
    expect(object!.textContent).toBe("Start here");
    expect(object!.querySelector("span")!.namespaceURI).toBe("http://www.w3.org/1999/xhtml");
  });

  it("refuses markup without an SVG", () => {
    expect(() => sanitizeSvg("<div>no</div>")).toThrow();
  });
});
