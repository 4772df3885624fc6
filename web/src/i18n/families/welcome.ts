// Texts of the welcome document: its title, and the Help menu that offers it.
import { defineFamily } from "./define";

export const welcome = defineFamily({
  en: {
    "welcome.title": "Welcome to {app}",
    "menu.help": "Help",
  },
  zh: {
    "welcome.title": "欢迎使用 {app}",
    "menu.help": "帮助",
  },
  "zh-Hant": {
    "welcome.title": "歡迎使用 {app}",
    "menu.help": "說明",
  },
  ja: {
    "welcome.title": "{app} へようこそ",
    "menu.help": "ヘルプ",
  },
  de: {
    "welcome.title": "Willkommen bei {app}",
    "menu.help": "Hilfe",
  },
});
