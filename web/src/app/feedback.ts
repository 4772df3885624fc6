// The product's web site and feedback address, and the feedback mail. Both
// addresses are settings of the web build (VITE_QUELNOR_WEBSITE_URL and
// VITE_QUELNOR_FEEDBACK_EMAIL in the environment of `npm run build`); an empty
// one leaves its Help item out.
import { translate } from "../i18n/translate";
import type { SystemInfo } from "../ipc/commands";
import { PRODUCT_NAME } from "./product";

export interface ProductLinks {
  website: string;
  feedbackEmail: string;
}

export const PRODUCT_LINKS: ProductLinks = {
  website: (import.meta.env.VITE_QUELNOR_WEBSITE_URL as string | undefined)?.trim() ?? "",
  feedbackEmail: (import.meta.env.VITE_QUELNOR_FEEDBACK_EMAIL as string | undefined)?.trim() ?? "",
};

export interface FeedbackSources {
  version(): Promise<string>;
  systemInfo(): Promise<SystemInfo>;
}

/**
 * The mailto: link of Help → Send Feedback…: the subject names the version,
 * the body ends with the product, the system and the architecture under a
 * rule. A system that cannot be read is left out.
 */
export async function feedbackMailLink(address: string, sources: FeedbackSources): Promise<string> {
  const [version, system] = await Promise.all([sources.version(), sources.systemInfo().catch(() => null)]);
  const subject = translate("feedback.subject", { app: PRODUCT_NAME, version });
  const facts = [`${PRODUCT_NAME} ${version}`];
  if (system?.os) facts.push(`Linux ${system.os}`);
  if (system?.arch) facts.push(system.arch);
  const body = `${translate("feedback.prompt")}\n\n\n\n——\n${facts.join(" · ")}`;
  return `mailto:${address}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}
