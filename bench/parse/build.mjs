// Bundles bench.ts with the web interface's sources and packages, so that
// Node runs the same TypeScript the app ships.
import { rolldown } from "../../web/node_modules/rolldown/dist/index.mjs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const web = fileURLToPath(new URL("../../web/", import.meta.url));
const [input, output] = process.argv.slice(2);
const bundle = await rolldown({
  input: input ? resolve(input) : `${here}bench.ts`,
  platform: "node",
  cwd: web,
  logLevel: "silent",
  resolve: { modules: [`${web}node_modules`, "node_modules"] },
});
await bundle.write({ file: resolve(output), format: "esm" });
await bundle.close();
