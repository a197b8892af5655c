#!/usr/bin/env bash
# One case of the release package's test, named by $1, for the suite of architecture $2 (x86
# or x64), run in that suite's build directory. The case "made" packages the two builds (this
# one and the other architecture's, beside it or named by VELONAR_BUILD / VELONAR_BUILD_X64)
# into package/ of this build directory; the other cases check what it made. Exit 77 is a
# skip, with its reason printed.
set -u -o pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
case=$1
arch=$2
build=$PWD
package_dir=$build/package
export LC_ALL=C

fail() {
  echo "FAIL: $*"
  exit 1
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}
pass() {
  echo "PASS: $case"
  exit 0
}

case $arch in
  x86) other_variable=VELONAR_BUILD_X64 other_default=$(dirname "$build")/build-x64 ;;
  x64) other_variable=VELONAR_BUILD other_default=$(dirname "$build")/build ;;
  *) fail "unknown architecture $arch" ;;
esac
other=${!other_variable:-$other_default}
if [ "$arch" = x86 ]; then
  x86_build=$build x64_build=$other
else
  x86_build=$other x64_build=$build
fi
version=$(cat "$build/velonar-version.txt") || fail "no velonar-version.txt in $build"
zip=$package_dir/velonar-$version.zip

# The natives list as "Class method signature bytes" lines; the bytes, which the decorated
# 32-bit name carries, counted here from the signature: 8, then 8 for a long or a double and
# 4 for any other parameter.
natives() {
  sed -n 's/^VELONAR_NATIVE(\([A-Za-z0-9]*\), \([A-Za-z0-9]*\), "\([^"]*\)", [01])$/\1 \2 \3/p' \
    "$root/src/bridge/natives.inc" |
    awk '{
      params = $3; sub(/^\(/, "", params); sub(/\).*$/, "", params)
      gsub(/\[*L[^;]*;/, "A", params); gsub(/\[+./, "A", params); gsub(/[JD]/, "WW", params)
      print $1, $2, $3, 8 + 4 * length(params)
    }'
}

# The natives of the Java sources under $1 that have no documentation comment, one
# "Class.method" a line: a declaration counts as documented when the last thing before it (blank
# lines and annotations aside) is a comment that opened with "/**".
undocumented_natives() {
  local java=$1 cls method file
  natives | while read -r cls method _; do
    file=$(find "$java" -name "$cls.java" | head -1)
    [ -n "$file" ] || { echo "$cls.$method"; continue; }
    awk -v method="$method" '
      { line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line) }
      inComment { if (index(line, "*/")) { inComment = 0; documented = javadoc } next }
      line == "" || line ~ /^@/ { next }
      line ~ /^\/\*/ {
        javadoc = (line ~ /^\/\*\*/)
        if (index(substr(line, 3), "*/")) documented = javadoc; else inComment = 1
        next
      }
      {
        if (line ~ ("(^|[ \t])native[ \t].*[ \t]" method "\\(")) { found = 1; ok = documented }
        documented = 0
      }
      END { if (!found || !ok) exit 1 }
    ' "$file" || echo "$cls.$method"
  done
}

# Skips with the reason "made" gave, or fails, when there is no package to check.
require_package() {
  [ -f "$zip" ] && return
  [ -f "$package_dir/skipped" ] && skip "$(cat "$package_dir/skipped")"
  fail "the package $zip was not made (see release.package_made)"
}

# The package, unpacked into a directory of this case's own; prints the directory.
unpacked() {
  local dir=$package_dir/$case
  rm -rf "$dir"
  mkdir -p "$dir"
  unzip -q "$zip" -d "$dir" || return 1
  echo "$dir"
}

case $case in
  made | java_documentation) ;;
  *)
    require_package
    dir=$(unpacked) || fail "cannot unpack $zip"
    ;;
esac

case $case in
  made)
    rm -rf "$package_dir"
    mkdir -p "$package_dir"
    for dir in "$x86_build" "$x64_build"; do
      if [ ! -f "$dir/velonar.dll" ] || [ ! -f "$dir/velonar-call.exe" ]; then
        echo "the library of the other bitness is not built in $dir ($other_variable names its build directory)" \
          >"$package_dir/skipped"
        skip "$(cat "$package_dir/skipped")"
      fi
    done
    VELONAR_BUILD=$x86_build VELONAR_BUILD_X64=$x64_build \
      "$root/scripts/package" --no-build --output "$package_dir" || fail "scripts/package failed"
    [ -f "$zip" ] || fail "scripts/package made no $zip"
    pass
    ;;

  entries)
    # Every entry named, in sorted order, as files only, each with the time of the commit and
    # the same permissions.
    listing=$(unzip -Z1 "$zip") || fail "cannot list $zip"
    expected_top="CHANGELOG.md
README.md
SHA256SUMS
velonar-java-sources.jar
velonar-java.jar
x64/velonar-call.exe
x64/velonar.dll
x86/velonar-call.exe
x86/velonar.dll"
    top=$(grep -v '^javadoc/' <<<"$listing")
    [ "$top" = "$expected_top" ] || fail "entries outside javadoc/: $(diff <(echo "$expected_top") <(echo "$top"))"
    sort -c <<<"$listing" || fail "the entries are not in sorted order"
    ! grep -q '/$' <<<"$listing" || fail "the package holds directory entries"
    pages=javadoc/com/vandrelix/runtime/installer/platform/win32
    for page in javadoc/index.html javadoc/com/vandrelix/api/windows/package-summary.html \
      javadoc/com/vandrelix/api/windows/WinRegistry.ExpandString.html \
      $pages/package-summary.html $pages/ObjectPicker.Result.html \
      $(natives | cut -d' ' -f1 | sort -u | sed "s|^|$pages/|; s|$|.html|"); do
      grep -qxF "$page" <<<"$listing" || fail "missing documentation page $page"
    done
    epoch=$(git -C "$root" log -1 --format=%ct) || fail "no commit time"
    # DOS time keeps even seconds: the commit's time, or the second before it when it is odd.
    times=$(zipinfo -T "$zip" | awk 'NF >= 8 && $1 ~ /^-/ { print $7 }' | sort -u)
    [ "$(wc -l <<<"$times")" -eq 1 ] || fail "the entries carry different times: $times"
    stamp=$(date -u -d "@$((epoch - epoch % 2))" +%Y%m%d.%H%M%S)
    [ "$times" = "$stamp" ] ||
      fail "the entries carry $times, the commit time made even is $stamp (UTC)"
    modes=$(zipinfo "$zip" | awk 'NF >= 8 && $1 ~ /^-/ { print $1 }' | sort -u)
    [ "$modes" = "-rw-r--r--" ] || fail "the entries carry modes $modes"
    cmp -s "$dir/README.md" "$root/README.md" || fail "README.md differs from the tree's"
    cmp -s "$dir/CHANGELOG.md" "$root/CHANGELOG.md" || fail "CHANGELOG.md differs from the tree's"
    newest=$(grep -m1 '^## ' "$dir/CHANGELOG.md" | awk '{ print $2 }')
    [ "$newest" = "$version" ] || fail "the newest CHANGELOG.md entry is $newest, the build's version $version"
    pass
    ;;

  checksums)
    (cd "$dir" && sha256sum --strict --quiet -c SHA256SUMS) || fail "a checksum does not match"
    listed=$(awk '{ print $2 }' "$dir/SHA256SUMS")
    files=$(cd "$dir" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)
    [ "$listed" = "$files" ] || fail "SHA256SUMS does not list exactly the other entries: $(diff <(echo "$files") <(echo "$listed"))"
    for a in x86 x64; do
      from=$x86_build
      [ "$a" = x64 ] && from=$x64_build
      for f in velonar.dll velonar-call.exe; do
        cmp -s "$dir/$a/$f" "$from/$f" || fail "$a/$f is not the file of $from"
      done
    done
    pass
    ;;

  exports)
    for a in x86 x64; do
      if [ "$a" = x86 ]; then
        objdump=i686-w64-mingw32-objdump format=pei-i386
        expected=$(natives | awk '{ printf "_Java_com_vandrelix_runtime_installer_platform_win32_%s_%s@%s\n", $1, $2, $4 }')
      else
        objdump=x86_64-w64-mingw32-objdump format=pei-x86-64
        expected=$(natives | awk '{ printf "Java_com_vandrelix_runtime_installer_platform_win32_%s_%s\n", $1, $2 }')
      fi
      expected=$(printf '%s\nregisterNatives\n' "$expected" | sort)
      for f in velonar.dll velonar-call.exe; do
        "$objdump" -f "$dir/$a/$f" | grep -q "file format $format" || fail "$a/$f is not $format"
      done
      table=$("$objdump" -p "$dir/$a/velonar.dll") || fail "cannot read the exports of $a/velonar.dll"
      grep -q '^Name.* velonar\.dll$' <<<"$table" || fail "$a/velonar.dll: the export directory does not name velonar.dll"
      exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /^\t\[/ { print $NF; next } t { t = 0 }' \
        <<<"$table" | sort)
      [ "$(wc -l <<<"$exported")" -eq 71 ] || fail "$a/velonar.dll exports $(wc -l <<<"$exported") names, not 71"
      [ "$exported" = "$expected" ] || fail "$a/velonar.dll: $(diff <(echo "$expected") <(echo "$exported"))"
    done
    pass
    ;;

  java_natives)
    # The compiled declarations declare exactly the natives of the list, in Java 8 class
    # files; the sources are the tree's.
    classes=$dir/classes
    mkdir -p "$classes"
    (cd "$classes" && unzip -q "$dir/velonar-java.jar") || fail "cannot unpack velonar-java.jar"
    grep -qx "Implementation-Version: $version" <(tr -d '\r' <"$classes/META-INF/MANIFEST.MF") ||
      fail "the jar's manifest does not carry version $version"
    declared=$(cd "$classes" && find . -name '*.class' | sed 's|^\./||; s|\.class$||; s|/|.|g' | sort |
      while read -r c; do
        javap -p -s -cp . "$c" | awk -v c="${c##*.}" '
          / native / { n = $0; sub(/\(.*/, "", n); m = split(n, w, " "); name = w[m]; next }
          name != "" && $1 == "descriptor:" { print c, name, $2; name = "" }'
      done | sort)
    expected=$(natives | awk '{ print $1, $2, $3 }' | sort)
    [ "$declared" = "$expected" ] || fail "the jar's natives differ from natives.inc: $(diff <(echo "$expected") <(echo "$declared"))"
    majors=$(cd "$classes" && find . -name '*.class' | sed 's|^\./||; s|\.class$||; s|/|.|g' |
      xargs javap -v -cp . | awk '/major version:/ { print $3 }' | sort -u)
    [ "$majors" = 52 ] || fail "the classes are of class file versions $majors, not 52 (Java 8)"
    sources=$dir/sources
    mkdir -p "$sources"
    (cd "$sources" && unzip -q "$dir/velonar-java-sources.jar" && rm -rf META-INF) ||
      fail "cannot unpack velonar-java-sources.jar"
    diff -r "$sources" "$root/java" >/dev/null || fail "velonar-java-sources.jar differs from java/: $(diff -rq "$sources" "$root/java")"
    pass
    ;;

  no_build_paths)
    # Nothing in the package names the folder it was built in: not the sources, not a build.
    for path in "$root" "$x86_build" "$x64_build"; do
      grep -rlF -- "$path" "$dir" | grep . && fail "the files above hold the path $path"
      for f in "$dir"/x86/* "$dir"/x64/*; do
        i686-w64-mingw32-strings -a -el "$f" | grep -F -- "$path" && fail "${f#"$dir"/} holds the path $path in UTF-16"
      done
    done
    pass
    ;;

  java_documentation)
    # Every native of the list has its documentation comment, and the documentation tool finds
    # nothing missing (each argument, each result) nor malformed.
    missing=$(undocumented_natives "$root/java")
    [ -z "$missing" ] || fail "natives without a documentation comment: $missing"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    (cd "$root/java" && find . -name '*.java' | sort | xargs javadoc -quiet -notimestamp -package \
      -Xdoclint:all -Werror -d "$work/doc") >"$work/log" 2>&1 || fail "javadoc: $(cat "$work/log")"
    # The check itself: a copy without one native's comment is caught, by name.
    cp -r "$root/java" "$work/java"
    read -r cls method _ < <(natives | sed -n 2p)
    file=$(find "$work/java" -name "$cls.java")
    awk -v method="$method" '
      { lines[NR] = $0 }
      $0 ~ ("native[ \t].*[ \t]" method "\\(") { declaration = NR }
      END {
        first = declaration
        while (first > 1 && lines[first] !~ /\/\*\*/) first--
        for (i = 1; i <= NR; i++) if (i < first || i >= declaration) print lines[i]
      }
    ' "$file" >"$file.new" && mv "$file.new" "$file"
    [ "$(undocumented_natives "$work/java")" = "$cls.$method" ] ||
      fail "the check does not find $cls.$method without its comment"
    pass
    ;;

  *)
    fail "unknown case $case"
    ;;
esac
