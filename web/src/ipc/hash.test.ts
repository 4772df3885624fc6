import { expect, it } from "vitest";
import cases from "./fingerprint-cases.json";
import { sha256Hex } from "./hash";

// The same table drives the native text_fingerprint test: both sides must
// agree byte for byte, or every save would be refused as "disk-changed".
it.each(cases.cases.map((c) => [c.name, c.text, c.sha256]))("%s", async (_name, text, expected) => {
  await expect(sha256Hex(text)).resolves.toBe(expected);
});
