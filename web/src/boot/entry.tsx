// The page's boot script. It carries the dictionaries, so the crash screen is
// localised even when the main module fails to load.
import { pickLocale } from "../i18n";
import { boot } from "./boot";
import { takeRenderCrashRequest } from "./crashProbe";

void boot({
  root: document.getElementById("root"),
  pickLocale: () => pickLocale(),
  loadMain: () => import("../main"),
  renderCrashRequested: takeRenderCrashRequest,
});
