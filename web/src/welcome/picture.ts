// The welcome picture, one of the page's own assets.
import pictureUrl from "./quelnor-welcome.webp";

export async function fetchWelcomePicture(): Promise<ArrayBuffer> {
  const response = await fetch(pictureUrl);
  if (!response.ok) throw new Error(`The welcome picture answered ${response.status}`);
  return response.arrayBuffer();
}
