// typescript-eslint, loaded from here so that it finds this folder's
// TypeScript 6 and not the TypeScript 7 of the build (see package.json).
export { default } from "typescript-eslint";
