// The main module, loaded by the boot script once the language is set.
import "./styles/base.css";

export { App } from "./shell/App";
