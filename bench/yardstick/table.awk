# The table of scripts/bench's yardstick section, from lines
#   host|Avian <case> <items> <velonar> <minimal> <difference> <first> <third quartile>
#   hostclass|Avianclass <class> <us>
# Each case's row through the JNI host, then through Avian; figures of an enumeration per
# item. The targets are judged through the JNI host only: through Avian a call's own spread
# (its quartiles) is wider than the targets, so its rows are figures, not verdicts.
function target(name) {
  if (name ~ /^(keyExists0|getSystemDirectory0|getWindowsDirectory0|getDriveType0)$/)
    return "ratio<=1.05,own<=0.3"
  if (name ~ /^(getValue0\(REG_SZ\)|getUserSid0|compare0)$/) return "own<=1"
  if (name ~ /^enum/) return "own<=0.5/item"
  return ""
}
function met(name, ratio, own) {
  if (name ~ /^(keyExists0|getSystemDirectory0|getWindowsDirectory0|getDriveType0)$/)
    return ratio <= 1.05 && own <= 0.3
  if (name ~ /^enum/) return own <= 0.5
  return own <= 1
}
$1 == "host" || $1 == "Avian" {
  if (!($2 in seen)) { seen[$2] = 1; order[++cases] = $2 }
  row[$2, $1] = $0
  next
}
$1 == "hostclass" || $1 == "Avianclass" { lookup[$2, substr($1, 1, length($1) - 5)] = $3 }
END {
  printf "  %-22s %-6s %11s %11s %11s %-21s %7s  %s\n", "case", "caller", "velonar", "minimal",
         "own cost", "[quartiles]", "ratio", "target"
  for (i = 1; i <= cases; ++i) {
    name = order[i]
    for (c = 1; c <= 2; ++c) {
      caller = c == 1 ? "host" : "Avian"
      if (!((name, caller) in row)) continue
      split(row[name, caller], f, " ")
      per = f[3] > 0 ? f[3] : 1
      ratio = f[5] > 0 ? f[4] / f[5] : 0
      own = f[6] / per
      quartiles = sprintf("[%.3f, %.3f]", f[7] / per, f[8] / per)
      label = c == 1 ? (f[3] > 0 ? name " (" f[3] ")" : name) : ""
      verdict = c == 2 || target(name) == "" ? "" \
                : target(name) (met(name, ratio, own) ? ": met" : ": missed")
      printf "  %-22s %-6s %11.3f %11.3f %11.3f %-21s %7.3f  %s\n", label, caller, f[4] / per,
             f[5] / per, own, quartiles, ratio, verdict
    }
  }
  for (key in lookup) {
    split(key, k, SUBSEP)
    classes[k[1]] = 1
  }
  for (name in classes)
    printf "  FindClass(\"%s\") alone: %.3f us through the host, %.3f us through Avian\n", name,
           lookup[name, "host"], lookup[name, "Avian"]
}
