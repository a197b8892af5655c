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
maven=$package_dir/maven
release=$maven/com/vandrelix/velonar/$version

# The natives list as "Class method signature bytes" lines; the bytes, which the decorated
# 32-bit name carries, counted here from the signature: 8, then 8 for a long or a double and
# 4 for any other parameter. natives gives the interface's rows (VELONAR_NATIVE), api_natives
# the public API's own (VELONAR_API_NATIVE, of com.vandrelix.velonar).
natives() {
  sed -n 's/^VELONAR_NATIVE(\([A-Za-z0-9]*\), \([A-Za-z0-9]*\), "\([^"]*\)", [01], "[^"]*", "[^"]*")$/\1 \2 \3/p' \
    "$root/src/bridge/natives.inc" | with_bytes
}
api_natives() {
  sed -n 's/^VELONAR_API_NATIVE(\([A-Za-z0-9]*\), \([A-Za-z0-9]*\), "\([^"]*\)", "[^"]*", "[^"]*")$/\1 \2 \3/p' \
    "$root/src/bridge/natives.inc" | with_bytes
}
with_bytes() {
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
  { natives; api_natives; } | while read -r cls method _; do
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
include/velonar.h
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
    # The documentation is the public API's alone: every public class of its package, each
    # nested one the installer meets, and nothing of the interface's packages.
    pages=javadoc/com/vandrelix/velonar
    public=$(cd "$root/java/com/vandrelix/velonar" && grep -l '^public ' ./*.java | sed 's|^\./||; s|\.java$||')
    for page in javadoc/index.html $pages/package-summary.html $pages/Registry.Key.html \
      $pages/Registry.Value.html $pages/Registry.WrongTypeException.html $pages/Services.Config.html \
      $pages/ShellLinks.Link.html $pages/Dialogs.TaskDialog.html $pages/Dialogs.FileDialog.html \
      $pages/Processes.Child.html $pages/Pipes.Pipe.html $pages/Accounts.NewUser.html \
      $(sed "s|^|$pages/|; s|$|.html|" <<<"$public"); do
      grep -qxF "$page" <<<"$listing" || fail "missing documentation page $page"
    done
    [ "$(wc -l <<<"$public")" -ge 15 ] || fail "the package has $(wc -l <<<"$public") public classes"
    ! grep -qE '^javadoc/com/vandrelix/(runtime|api)/' <<<"$listing" ||
      fail "the documentation holds pages of the interface's packages"
    ! grep -qE '^javadoc/com/vandrelix/velonar/(NativeCalls|LibraryLoader|BundledLibrary|PortableLibrary|Calls|Sha256|PeMachine)\.html$' \
      <<<"$listing" || fail "the documentation holds a page of a class that is not public"
    grep -q 'A first program' "$dir/$pages/package-summary.html" ||
      fail "the documentation's first page is not the package's page for installer authors"
    epoch=$(git -C "$root" log -1 --format=%ct) || fail "no commit time"
    # DOS time keeps even seconds: the commit's time, or the second before it when it is odd.
    times=$(zipinfo -T "$zip" | awk 'NF >= 8 && $1 ~ /^-/ { print $7 }' | sort -u)
    [ "$(wc -l <<<"$times")" -eq 1 ] || fail "the entries carry different times: $times"
    stamp=$(date -u -d "@$((epoch - epoch % 2))" +%Y%m%d.%H%M%S)
    [ "$times" = "$stamp" ] ||
      fail "the entries carry $times, the commit time made even is $stamp (UTC)"
    modes=$(zipinfo "$zip" | awk 'NF >= 8 && $1 ~ /^-/ { print $1 }' | sort -u)
    [ "$modes" = "-rw-r--r--" ] || fail "the entries carry modes $modes"
    cmp -s "$dir/README.md" "$root/docs/integration-guide.md" ||
      fail "README.md is not the integration guide docs/integration-guide.md"
    cmp -s "$dir/include/velonar.h" "$root/include/velonar.h" || fail "include/velonar.h differs from the tree's"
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
      # The interface's 70 natives and registerNatives under the interface's package, and the
      # API's own under com.vandrelix.velonar.
      if [ "$a" = x86 ]; then
        objdump=i686-w64-mingw32-objdump format=pei-i386
        expected=$(natives | awk '{ printf "_Java_com_vandrelix_runtime_installer_platform_win32_%s_%s@%s\n", $1, $2, $4 }')
        expected_api=$(api_natives | awk '{ printf "_Java_com_vandrelix_velonar_%s_%s@%s\n", $1, $2, $4 }')
      else
        objdump=x86_64-w64-mingw32-objdump format=pei-x86-64
        expected=$(natives | awk '{ printf "Java_com_vandrelix_runtime_installer_platform_win32_%s_%s\n", $1, $2 }')
        expected_api=$(api_natives | awk '{ printf "Java_com_vandrelix_velonar_%s_%s\n", $1, $2 }')
      fi
      [ "$(natives | wc -l)" -eq 70 ] || fail "natives.inc lists $(natives | wc -l) natives of the interface, not 70"
      expected=$(printf '%s\n%s\nregisterNatives\n' "$expected" "$expected_api" | sed '/^$/d' | sort)
      for f in velonar.dll velonar-call.exe; do
        "$objdump" -f "$dir/$a/$f" | grep -q "file format $format" || fail "$a/$f is not $format"
      done
      table=$("$objdump" -p "$dir/$a/velonar.dll") || fail "cannot read the exports of $a/velonar.dll"
      grep -q '^Name.* velonar\.dll$' <<<"$table" || fail "$a/velonar.dll: the export directory does not name velonar.dll"
      exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /^\t\[/ { print $NF; next } t { t = 0 }' \
        <<<"$table" | sort)
      [ "$(grep -c _platform_win32_ <<<"$exported")" -eq 70 ] ||
        fail "$a/velonar.dll exports $(grep -c _platform_win32_ <<<"$exported") natives of the interface, not 70"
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
    grep -qx "Automatic-Module-Name: com.vandrelix.velonar" <(tr -d '\r' <"$classes/META-INF/MANIFEST.MF") ||
      fail "the jar's manifest names no Automatic-Module-Name com.vandrelix.velonar"
    # Both libraries inside, each the build's, with the SHA-256 and version the loader checks.
    record=$classes/com/vandrelix/velonar/natives.properties
    [ -f "$record" ] || fail "the jar holds no natives.properties"
    grep -qx "version=$version" "$record" || fail "natives.properties does not record version $version"
    for pair in "win32-x86 $x86_build" "win32-x86-64 $x64_build"; do
      read -r folder from <<<"$pair"
      cmp -s "$classes/$folder/velonar.dll" "$from/velonar.dll" ||
        fail "the jar's $folder/velonar.dll is not the library of $from"
      grep -qx "$folder.sha256=$(sha256sum "$from/velonar.dll" | cut -d' ' -f1)" "$record" ||
        fail "natives.properties does not record the SHA-256 of $folder/velonar.dll"
    done
    declared=$(cd "$classes" && find . -name '*.class' | sed 's|^\./||; s|\.class$||; s|/|.|g' | sort |
      while read -r c; do
        javap -p -s -cp . "$c" | awk -v c="${c##*.}" '
          / native / { n = $0; sub(/\(.*/, "", n); m = split(n, w, " "); name = w[m]; next }
          name != "" && $1 == "descriptor:" { print c, name, $2; name = "" }'
      done | sort)
    expected=$({ natives; api_natives; } | awk '{ print $1, $2, $3 }' | sort)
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

  maven_repository)
    # The repository folder: the release's jar and its sources, the documentation jar and the
    # .pom, each with its four checksums, and the artifact's metadata; nothing else.
    [ -d "$maven" ] || fail "no Maven repository folder $maven"
    base=velonar-$version
    expected=$(for f in "$base-javadoc.jar" "$base-sources.jar" "$base.jar" "$base.pom"; do
      for e in "" .md5 .sha1 .sha256 .sha512; do echo "com/vandrelix/velonar/$version/$f$e"; done
    done
      for e in "" .md5 .sha1 .sha256 .sha512; do echo "com/vandrelix/velonar/maven-metadata.xml$e"; done)
    listing=$(cd "$maven" && find . -type f | sed 's|^\./||' | sort)
    [ "$listing" = "$(sort <<<"$expected")" ] ||
      fail "the repository folder: $(diff <(sort <<<"$expected") <(echo "$listing"))"
    while read -r f; do
      for sum in md5 sha1 sha256 sha512; do
        [ "$(cat "$maven/$f.$sum")" = "$("${sum}sum" "$maven/$f" | cut -d' ' -f1)" ] ||
          fail "$f.$sum does not match $f"
      done
    done < <(grep -v '\.\(md5\|sha1\|sha256\|sha512\)$' <<<"$listing")
    cmp -s "$release/$base.jar" "$dir/velonar-java.jar" || fail "$base.jar is not the package's velonar-java.jar"
    cmp -s "$release/$base-sources.jar" "$dir/velonar-java-sources.jar" ||
      fail "$base-sources.jar is not the package's velonar-java-sources.jar"
    docs=$dir/maven-javadoc
    mkdir -p "$docs"
    (cd "$docs" && unzip -q "$release/$base-javadoc.jar" && rm -rf META-INF) || fail "cannot unpack $base-javadoc.jar"
    diff -r "$docs" "$dir/javadoc" >/dev/null || fail "$base-javadoc.jar is not the package's javadoc/"
    pom=$release/$base.pom
    for element in "<groupId>com.vandrelix</groupId>" "<artifactId>velonar</artifactId>" \
      "<version>$version</version>" "<packaging>jar</packaging>"; do
      grep -qF "  $element" "$pom" || fail "the .pom lacks $element"
    done
    ! grep -q '<dependency>' "$pom" || fail "the .pom names dependencies"
    grep -qF "<release>$version</release>" "$maven/com/vandrelix/velonar/maven-metadata.xml" ||
      fail "maven-metadata.xml does not name release $version"
    modes=$(find "$maven" -type f -printf '%m\n' | sort -u)
    [ "$modes" = 644 ] || fail "the repository's files carry modes $modes"
    times=$(find "$maven" -type f -printf '%T@\n' | sort -u)
    epoch=$(git -C "$root" log -1 --format=%ct) || fail "no commit time"
    [ "$times" = "$((epoch - epoch % 2)).0000000000" ] || fail "the repository's files carry the times $times"
    pass
    ;;

  consumer)
    # An installer's program in a package of its own compiles against the Maven jar alone, on
    # the class path and as a named module that requires the jar's automatic module; run here,
    # it reaches the loader, which refuses this system at once, naming what is supported.
    jar=$release/velonar-$version.jar
    work=$dir/consumer
    mkdir -p "$work/classes" "$work/module"
    javac --release 8 -Xlint:all -Werror -cp "$jar" -d "$work/classes" \
      "$root/tests/release/consumer/org/example/setup/Consumer.java" || fail "the consumer does not compile against the jar alone"
    javac --release 9 -Xlint:all,-requires-automatic -Werror --module-path "$jar" -d "$work/module" \
      "$root/tests/release/consumer-module/module-info.java" \
      "$root/tests/release/consumer/org/example/setup/Consumer.java" ||
      fail "the consumer does not compile as a module that requires com.vandrelix.velonar"
    for run in "-cp $jar:$work/classes org.example.setup.Consumer" \
      "--module-path $jar:$work/module -m org.example.setup/org.example.setup.Consumer"; do
      # shellcheck disable=SC2086 # the run's words are its arguments
      output=$(java $run 2>&1)
      status=$?
      if [ "$status" -ne 3 ] || ! grep -q "^not loaded: velonar: velonar.dll runs on Windows only" <<<"$output"; then
        fail "java $run: status $status, $output"
      fi
      echo "java ${run%% *}: $output"
    done
    pass
    ;;

  guide_examples)
    # Every example of the package's guide (its java blocks, each a class of its own) compiles
    # against the jar alone.
    work=$dir/examples
    mkdir -p "$work/src" "$work/classes"
    awk -v out="$work/src" '
      /^```java$/ { block = ""; inside = 1; next }
      inside && /^```$/ {
        inside = 0
        if (match(block, /public (final )?class [A-Za-z0-9]+/)) {
          split(substr(block, RSTART, RLENGTH), words, " ")
          name = words[length(words)]
          file = out "/" name ".java"
          printf "%s", block > file
          close(file)
          print name
        }
        next
      }
      inside { block = block $0 "\n" }
    ' "$dir/README.md" >"$work/names" || fail "cannot read the guide's examples"
    count=$(wc -l <"$work/names")
    [ "$count" -ge 8 ] || fail "the guide holds $count examples, not one per subsystem (7) and the whole installer"
    javac --release 8 -Xlint:all -Werror -cp "$dir/velonar-java.jar" -d "$work/classes" "$work"/src/*.java ||
      fail "the guide's examples do not compile against velonar-java.jar"
    echo "compiled: $(tr '\n' ' ' <"$work/names")"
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
