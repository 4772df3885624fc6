import { afterEach, beforeEach, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { feedbackMailLink } from "./feedback";

beforeEach(() => setLocale("en"));
afterEach(() => setLocale("zh"));

const parts = (link: string) => {
  const url = new URL(link);
  return { to: url.pathname, subject: url.searchParams.get("subject"), body: url.searchParams.get("body") };
};

it("writes the version, Linux with the system's version and the architecture under the prompt", async () => {
  const link = await feedbackMailLink("hello@example.org", {
    version: async () => "1.3.6",
    systemInfo: async () => ({ os: "6.1", arch: "x86_64" }),
  });
  expect(link.startsWith("mailto:hello@example.org?subject=")).toBe(true);
  expect(parts(link)).toEqual({
    to: "hello@example.org",
    subject: "Quelnor 1.3.6 feedback",
    body: "Tell us what went wrong or what you would like to see (a screenshot helps):\n\n\n\n——\nQuelnor 1.3.6 · Linux 6.1 · x86_64",
  });
});

it("leaves the system out when it cannot be read", async () => {
  const link = await feedbackMailLink("a@b.c", { version: async () => "2.0", systemInfo: () => Promise.reject(new Error("no")) });
  expect(parts(link).body?.split("\n").at(-1)).toBe("Quelnor 2.0");
});
