/** The product's name in titles and menu labels; never translated. */
export const PRODUCT_NAME = "Quelnor";
