import "./chunk.mjs";
document.getElementById("root").textContent = "app";
