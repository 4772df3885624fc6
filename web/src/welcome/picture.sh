set -e
W=640; H=260
convert -size ${W}x${H} gradient:'#f7f1e6'-'#e4ebf4' \
  \( -size ${W}x${H} xc:none -fill 'rgba(40,50,70,0.22)' -draw "roundrectangle 168,34 448,244 14,14" -blur 0x9 \) -composite \
  -fill '#fffdf8' -stroke '#d9d2c4' -strokewidth 1 -draw "roundrectangle 160,26 440,236 14,14" \
  -stroke none -fill '#2f6f8f' \
  -draw "polygon 192,60 198,60 194,86 188,86" -draw "polygon 204,60 210,60 206,86 200,86" \
  -draw "rectangle 184,66 216,70" -draw "rectangle 182,76 214,80" \
  -fill '#33405a' -draw "roundrectangle 226,64 372,80 4,4" \
  -fill '#c9c3b7' \
  -draw "roundrectangle 186,104 410,111 3,3" \
  -draw "roundrectangle 186,122 396,129 3,3" \
  -draw "roundrectangle 186,140 340,147 3,3" \
  -fill '#2f6f8f' -draw "circle 192,172 195,172" -draw "circle 192,190 195,190" \
  -fill '#c9c3b7' -draw "roundrectangle 204,169 372,176 3,3" -draw "roundrectangle 204,187 330,194 3,3" \
  -fill '#e7b04a' -draw "roundrectangle 186,210 258,217 3,3" \
  -fill '#c9c3b7' -draw "roundrectangle 266,210 318,217 3,3" \
  -fill '#1f3552' -draw "polygon 470,214 560,60 578,70 488,224" \
  -fill '#e7b04a' -draw "polygon 470,214 488,224 469,238" \
  -fill '#1f3552' -draw "polygon 466,232 473,235 469,238" \
  -fill '#2f6f8f' -draw "polygon 560,60 578,70 584,60 566,50" \
  -fill 'rgba(47,111,143,0.35)' -draw "circle 92,70 98,70" -draw "circle 70,190 74,190" -draw "circle 560,200 565,200" -draw "circle 600,120 603,120" \
  -fill 'rgba(231,176,74,0.55)' -draw "circle 110,150 114,150" -draw "circle 520,40 523,40" \
  out.png
convert out.png -quality 82 -define webp:method=6 quelnor-welcome.webp
ls -la out.png quelnor-welcome.webp
