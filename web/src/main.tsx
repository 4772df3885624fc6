// The main module, loaded by the boot script once the language is set.
// Evaluating it builds the window's stores and controllers once.
import "./styles/base.css";
import { appRoot } from "./app/root";
import { App as Shell } from "./shell/App";

export function App() {
  return <Shell app={appRoot} />;
}
