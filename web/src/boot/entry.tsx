// The page's boot script. It carries the dictionaries, so the crash screen is
// localised even when the main module fails to load.
import { appearanceController } from "../appearance/appearance";
import { skinController } from "../appearance/skinController";
import { pickLocale } from "../i18n";
import { boot } from "./boot";
import { takeRenderCrashRequest } from "./crashProbe";

// The colours are settled before anything renders: the page's inline script
// guessed them from the stored choices, the controllers make them exact.
appearanceController.start();
skinController.start();

void boot({
  root: document.getElementById("root"),
  pickLocale: () => pickLocale(),
  loadMain: () => import("../main"),
  renderCrashRequested: takeRenderCrashRequest,
});
