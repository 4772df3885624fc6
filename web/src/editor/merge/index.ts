export * from "./constants";
export { diffChars, diffSequences, type Edit, type Hunk } from "./diff";
export { mergeChars, mergeThreeWay } from "./merge";
