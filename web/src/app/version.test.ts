import { describe, expect, it } from "vitest";
import cmake from "../../../CMakeLists.txt?raw";
import e2ePackage from "../../../e2e/package.json?raw";
import webPackage from "../../package.json?raw";

// The project's version is written once, in CMakeLists.txt; the program reads
// it from a header generated from there. The package files can't be generated
// the same way, so they must agree with it.
const projectVersion = /project\(quelnor VERSION ([0-9.]+)/.exec(cmake)?.[1];

describe("the version", () => {
  it.each([
    ["web/package.json", webPackage],
    ["e2e/package.json", e2ePackage],
  ])("of %s is the project's", (_file, text) => {
    expect(projectVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect((JSON.parse(text) as { version: string }).version).toBe(projectVersion);
  });
});
