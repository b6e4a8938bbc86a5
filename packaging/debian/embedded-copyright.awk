# awk -v prefix=musl/ -f embedded-copyright.awk copyright: the paragraphs of another
# package's machine-readable copyright file, to follow renstamp's own in one file. The
# header paragraph (the one with Format:) is left out, and each pattern of a Files field
# gets the prefix, so that the other source's "Files: *" names only its own files.
BEGIN { RS = ""; FS = "\n"; OFS = "\n"; ORS = "\n\n" }
$1 ~ /^Format:/ { next }
{
  files = 0
  for (i = 1; i <= NF; i++) {
    if ($i ~ /^[^ \t]/) files = ($i ~ /^Files:/)
    if (!files) continue
    line = $i
    match(line, /^(Files:)?[ \t]*/)
    lead = substr(line, 1, RLENGTH)
    n = split(substr(line, RLENGTH + 1), patterns, /[ \t]+/)
    line = ""
    for (j = 1; j <= n; j++)
      if (patterns[j] != "") line = line (line == "" ? "" : " ") prefix patterns[j]
    $i = lead line
  }
  print
}
