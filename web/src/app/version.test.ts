import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

// The project's version is written once, in CMakeLists.txt; the program reads
// it from a header generated from there. The package files can't be generated
// the same way, so they must agree with it.
// Tests run from web/.
const root = `${resolve(process.cwd(), "..")}/`;
const projectVersion = /project\(quelnor VERSION ([0-9.]+)/.exec(readFileSync(`${root}CMakeLists.txt`, "utf8"))?.[1];

describe("the version", () => {
  it.each(["web/package.json", "e2e/package.json"])("of %s is the project's", (file) => {
    expect(projectVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect((JSON.parse(readFileSync(`${root}${file}`, "utf8")) as { version: string }).version).toBe(projectVersion);
  });
});
