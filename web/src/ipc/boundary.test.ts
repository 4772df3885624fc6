import { expect, it } from "vitest";

// ipc/ carries calls and events and nothing else: texts for the user and
// document rules belong to the features that use it. An import from a feature
// folder here would bring the features back into the transport (and, for
// i18n/, an import cycle, since i18n/ asks ipc/ for the system's languages).
const ALLOWED = ["ipc/", "test/"];

const sources = import.meta.glob<string>(["./**/*.{ts,tsx}", "!./**/boundary.test.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
});

/** The module specifiers a source imports or re-exports, statically or dynamically. */
function specifiers(text: string): string[] {
  const found = [
    ...text.matchAll(/^\s*(?:import|export)\b[^"'`;]*?\bfrom\s*["']([^"']+)["']/gm),
    ...text.matchAll(/^\s*import\s*["']([^"']+)["']/gm),
    ...text.matchAll(/\bimport\s*\(\s*["']([^"']+)["']\s*\)/g),
  ];
  return found.map((m) => m[1] ?? "");
}

/** "src/"-relative folder path of a relative specifier seen from ipc/<file>. */
function resolved(file: string, specifier: string): string {
  const parts = ["ipc", ...file.replace(/^\.\//, "").split("/").slice(0, -1)];
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts.join("/");
}

it("ipc/ imports nothing but itself, test support and packages", () => {
  expect(Object.keys(sources).length).toBeGreaterThan(10);
  const outside: string[] = [];
  for (const [file, text] of Object.entries(sources)) {
    for (const specifier of specifiers(text)) {
      if (!specifier.startsWith(".")) continue;
      const target = resolved(file, specifier);
      if (!ALLOWED.some((folder) => `${target}/`.startsWith(folder))) outside.push(`${file} → ${specifier}`);
    }
  }
  expect(outside).toEqual([]);
});
