#!/usr/bin/env bash
# One case of the signed release's test, named by $1, for the suite of architecture $2 (x86 or
# x64), run in that suite's build directory. The case "made" signs the package that
# release.package_made left in package/ with a throwaway certificate made here (its key in a
# temporary folder, gone when the case ends), and keeps the certificate (package/signer.pem),
# the signed package, unpacked too (package/signed/), and the signed Maven folder
# (package/maven-signed/); the other cases check them, and those that sign again make their
# own throwaway certificates. Exit 77 is a skip, with its reason.
set -u -o pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib/pe-archive"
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

version=$(cat "$build/velonar-version.txt") || fail "no velonar-version.txt in $build"
unsigned=$package_dir/velonar-$version.zip
signed=$package_dir/velonar-$version-signed.zip
maven_jar=com/vandrelix/velonar/$version/velonar-$version.jar
record=com/vandrelix/velonar/natives.properties
images="x64/velonar-call.exe
x64/velonar.dll
x86/velonar-call.exe
x86/velonar.dll"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A throwaway code-signing certificate in the folder $1: key.pem, cert.pem, and signer.p12
# under the password in password (its first line). Nothing of it outlives this case's $work.
make_signer() {
  local dir=$1
  mkdir -p "$dir"
  printf 'throwaway %s %s\n' "$RANDOM" "$RANDOM" >"$dir/password"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
    -subj "/CN=velonar test signer $RANDOM" -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=codeSigning" >"$dir/log" 2>&1 || fail "openssl req: $(cat "$dir/log")"
  openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/cert.pem" -out "$dir/signer.p12" \
    -passout "file:$dir/password" >"$dir/log" 2>&1 || fail "openssl pkcs12: $(cat "$dir/log")"
}

# Flips every bit of the byte at offset $2 of the file $1.
flip() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf '%b' "\\$(printf '%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Verifies the image $1 against the certificates of $2; the output goes to $work/verify.
verifies() {
  osslsigncode verify -CAfile "$2" -in "$1" >"$work/verify" 2>&1 &&
    grep -q '^Signature verification: ok' "$work/verify"
}

# The signed package (or any archive) $1 again, as $2, with its entry $3 replaced by the file $4
# (its time and mode kept); its SHA256SUMS, if it has one, made to match unless $5 is "stale".
repack() {
  local from=$1 to=$2 entry=$3 file=$4 sums=${5:-}
  local dir=$work/repack
  rm -rf "$dir" "$dir.entries"
  unpack_archive "$from" "$dir" || fail "cannot unpack $from"
  cp "$file" "$dir/$entry.new"
  touch -r "$dir/$entry" "$dir/$entry.new"
  mv "$dir/$entry.new" "$dir/$entry"
  if [ "$sums" != stale ] && [ -f "$dir/SHA256SUMS" ]; then
    (cd "$dir" && cut -c 67- SHA256SUMS | xargs -d '\n' sha256sum --) >"$work/sums"
    touch -r "$dir/SHA256SUMS" "$work/sums"
    mv "$work/sums" "$dir/SHA256SUMS"
  fi
  pack_archive "$dir" "$to"
}

# Writes the four checksums of the Maven folder's file $1 beside it, keeping their times.
maven_sums() {
  local sum
  for sum in md5 sha1 sha256 sha512; do
    "${sum}sum" "$1" | cut -d' ' -f1 | tr -d '\n' >"$1.$sum.new"
    touch -r "$1.$sum" "$1.$sum.new"
    mv "$1.$sum.new" "$1.$sum"
  done
}

# Runs check-signed on $1 against $2; fails unless it fails naming the fault $3.
names_fault() {
  if "$root/scripts/check-signed" "$1" "$2" >"$work/out" 2>&1; then
    fail "check-signed passes $1 ($3)"
  fi
  grep -qF "FAULT: $3" "$work/out" || fail "expected \"$3\": $(cat "$work/out")"
}

# Puts a stand-in osslsigncode first in PATH, which appends its arguments to $work/arguments and
# its environment to $work/environment before it runs the real one.
record_osslsigncode() {
  local real
  real=$(command -v osslsigncode) || fail "osslsigncode is missing"
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nenv >>"%s"\nexec "%s" "$@"\n' \
    "$work/arguments" "$work/environment" "$real" >"$work/bin/osslsigncode"
  chmod +x "$work/bin/osslsigncode"
  PATH=$work/bin:$PATH
}

# Windows's name for the path $1 (the prefix's drive Z: is the root).
windows_path() {
  local path=${1//\//\\}
  echo "Z:$path"
}

if [ "$case" != made ]; then
  [ -f "$signed" ] || {
    [ -f "$package_dir/skipped" ] && skip "$(cat "$package_dir/skipped")"
    fail "the signed package $signed was not made (see release.signed_made)"
  }
fi

case $case in
  made)
    [ -f "$unsigned" ] || {
      [ -f "$package_dir/skipped" ] && skip "$(cat "$package_dir/skipped")"
      fail "the package $unsigned was not made (see release.package_made)"
    }
    rm -rf "$signed" "$package_dir/signed" "$package_dir/signer.pem" "$package_dir/maven-signed"
    make_signer "$work/signer"
    VELONAR_SIGN_PASSWORD=$(head -1 "$work/signer/password") "$root/scripts/sign" \
      --pkcs12 "$work/signer/signer.p12" --ca "$work/signer/cert.pem" "$unsigned" ||
      fail "scripts/sign failed"
    [ -f "$signed" ] || fail "scripts/sign made no $signed"
    [ -f "$package_dir/maven-signed/$maven_jar" ] || fail "scripts/sign made no signed Maven folder"
    cp "$work/signer/cert.pem" "$package_dir/signer.pem"
    unpack_archive "$signed" "$package_dir/signed" || fail "cannot unpack $signed"
    pass
    ;;

  verify)
    # Exactly the four images carry a signature, SHA-256 and without a time stamp, which
    # verifies against the certificate that made it and not against another one.
    unpack_archive "$signed" "$work/s" || fail "cannot unpack $signed"
    found=$(while IFS= read -r entry; do
      size=$(pe_security_size "$work/s/$entry" 2>/dev/null) && [ "$size" -gt 0 ] && echo "$entry"
    done <"$work/s.entries")
    [ "$found" = "$images" ] || fail "the signed entries are not the four images: $found"
    make_signer "$work/other"
    while IFS= read -r entry; do
      verifies "$work/s/$entry" "$package_dir/signer.pem" ||
        fail "$entry does not verify: $(cat "$work/verify")"
      grep -q '^Message digest algorithm *: SHA256' "$work/verify" || fail "$entry: no SHA-256 digest"
      grep -q '^Timestamp is not available' "$work/verify" || fail "$entry carries a time stamp"
      ! verifies "$work/s/$entry" "$work/other/cert.pem" ||
        fail "$entry verifies against a certificate that did not sign it"
    done <<<"$images"
    (cd "$work/s" && sha256sum --strict --quiet -c SHA256SUMS) || fail "a checksum does not match"
    pass
    ;;

  one_byte)
    # One byte changed anywhere after signing, in the first section, amid the image, at its end
    # or within the signature, and the image no longer verifies.
    unpack_archive "$signed" "$work/s" || fail "cannot unpack $signed"
    unpack_archive "$unsigned" "$work/u" || fail "cannot unpack $unsigned"
    while IFS= read -r entry; do
      image=$(stat -c %s "$work/u/$entry")
      total=$(stat -c %s "$work/s/$entry")
      pe=$(od -An -tu4 -j 60 -N 4 "$work/s/$entry" | tr -d ' ')
      headers=$(od -An -tu4 -j $((pe + 24 + 60)) -N 4 "$work/s/$entry" | tr -d ' ')
      for where in "first section:$headers" "amid the image:$((image / 2))" \
        "last byte of the image:$((image - 1))" "within the signature:$(((image + total) / 2))"; do
        cp "$work/s/$entry" "$work/changed"
        flip "$work/changed" "${where##*:}"
        ! cmp -s "$work/changed" "$work/s/$entry" || fail "the byte at ${where##*:} did not change"
        ! verifies "$work/changed" "$package_dir/signer.pem" ||
          fail "$entry with one byte changed (${where%:*}, offset ${where##*:}) still verifies"
      done
      verifies "$work/s/$entry" "$package_dir/signer.pem" || fail "$entry itself does not verify"
    done <<<"$images"
    pass
    ;;

  strips_to_unsigned)
    # The check passes on the signed package, and names each fault of a package that is not
    # the unsigned one plus signatures.
    "$root/scripts/check-signed" --ca "$package_dir/signer.pem" "$signed" >"$work/out" 2>&1 ||
      fail "scripts/check-signed: $(cat "$work/out")"
    grep -q "plus the signatures of its 6 images (2 of them within its jars)" "$work/out" ||
      fail "$(cat "$work/out")"
    unpack_archive "$signed" "$work/s" || fail "cannot unpack $signed"
    unpack_archive "$unsigned" "$work/u" || fail "cannot unpack $unsigned"
    # x86/velonar.dll signed from a copy with one byte changed.
    make_signer "$work/other"
    cp "$work/u/x86/velonar.dll" "$work/changed.dll"
    flip "$work/changed.dll" 2000
    osslsigncode sign -pkcs12 "$work/other/signer.p12" -readpass "$work/other/password" -h sha256 \
      -in "$work/changed.dll" -out "$work/changed-signed.dll" >"$work/log" 2>&1 ||
      fail "osslsigncode sign: $(cat "$work/log")"
    echo "changed" >"$work/README.md"
    cases=(
      "x86/velonar.dll|$work/changed-signed.dll||x86/velonar.dll without its signature is not the unsigned file"
      "x64/velonar.dll|$work/u/x64/velonar.dll||x64/velonar.dll is not signed"
      "README.md|$work/README.md||README.md differs from the unsigned one"
      "x86/velonar.dll|$work/changed-signed.dll|stale|SHA256SUMS does not match the signed files"
    )
    for c in "${cases[@]}"; do
      IFS='|' read -r entry file sums expected <<<"$c"
      repack "$signed" "$work/faulty.zip" "$entry" "$file" "$sums"
      if "$root/scripts/check-signed" "$work/faulty.zip" "$unsigned" >"$work/out" 2>&1; then
        fail "check-signed passes a package with $entry replaced by $file"
      fi
      grep -qF "FAULT: $expected" "$work/out" || fail "expected \"$expected\": $(cat "$work/out")"
    done
    # An entry of another time.
    rm -rf "$work/t" "$work/t.entries"
    unpack_archive "$signed" "$work/t" || fail "cannot unpack $signed"
    touch -d @86400 "$work/t/CHANGELOG.md"
    pack_archive "$work/t" "$work/faulty.zip"
    ! "$root/scripts/check-signed" "$work/faulty.zip" "$unsigned" >"$work/out" 2>&1 ||
      fail "check-signed passes an entry of another time"
    grep -q "FAULT: the entries, their order, times or modes differ" "$work/out" || fail "$(cat "$work/out")"
    pass
    ;;

  java_jar)
    # The signed package's velonar-java.jar was made again from the signed libraries: the same
    # entries, each library the package's signed one (verifying against the certificate, and
    # the unsigned jar's again without its signature), natives.properties recording the signed
    # libraries' SHA-256, and every other entry the unsigned jar's.
    unpack_archive "$signed" "$work/s" || fail "cannot unpack $signed"
    unpack_archive "$unsigned" "$work/u" || fail "cannot unpack $unsigned"
    unpack_archive "$work/s/velonar-java.jar" "$work/sj" || fail "cannot unpack the signed velonar-java.jar"
    unpack_archive "$work/u/velonar-java.jar" "$work/uj" || fail "cannot unpack the unsigned velonar-java.jar"
    diff "$work/uj.entries" "$work/sj.entries" >"$work/diff" || fail "the jars' entries differ: $(cat "$work/diff")"
    jar --list --file "$work/s/velonar-java.jar" >/dev/null || fail "jar cannot read the signed velonar-java.jar"
    grep -qx "version=$version" "$work/sj/$record" || fail "natives.properties records no version $version"
    for pair in x86:win32-x86 x64:win32-x86-64; do
      folder=${pair#*:} library=$work/sj/${pair#*:}/velonar.dll
      size=$(pe_security_size "$library") || size=0
      [ "$size" -gt 0 ] || fail "$folder/velonar.dll is not signed"
      verifies "$library" "$package_dir/signer.pem" || fail "$folder/velonar.dll does not verify: $(cat "$work/verify")"
      cmp -s "$library" "$work/s/${pair%:*}/velonar.dll" ||
        fail "$folder/velonar.dll is not the signed package's ${pair%:*}/velonar.dll"
      osslsigncode remove-signature -in "$library" -out "$work/stripped" >"$work/log" 2>&1 ||
        fail "osslsigncode remove-signature: $(cat "$work/log")"
      cmp -s "$work/stripped" "$work/uj/$folder/velonar.dll" ||
        fail "$folder/velonar.dll without its signature is not the unsigned jar's"
      rm -f "$work/stripped"
      grep -qx "$folder.sha256=$(sha256sum "$library" | cut -d' ' -f1)" "$work/sj/$record" ||
        fail "natives.properties does not record the SHA-256 of the signed $folder/velonar.dll: $(cat "$work/sj/$record")"
    done
    while IFS= read -r entry; do
      case $entry in */ | "$record" | win32-x86/velonar.dll | win32-x86-64/velonar.dll) continue ;; esac
      cmp -s "$work/sj/$entry" "$work/uj/$entry" || fail "the signed jar's $entry is not the unsigned jar's"
    done <"$work/uj.entries"
    pass
    ;;

  maven)
    # The signed Maven folder: the unsigned one's files, with its modes and times; every
    # checksum that of its file; the jar the signed package's velonar-java.jar, and every
    # other file (sources, documentation, .pom, metadata) the unsigned folder's.
    m=$package_dir/maven-signed um=$package_dir/maven
    [ -d "$m" ] || fail "no signed Maven folder $m"
    listing() { (cd "$1" && find . -type f -printf '%P %m %T@\n' | sort); }
    diff <(listing "$um") <(listing "$m") >"$work/diff" ||
      fail "the signed Maven folder's files, modes or times differ: $(cat "$work/diff")"
    checked=0
    while read -r f _; do
      case $f in *.md5 | *.sha1 | *.sha256 | *.sha512) continue ;; esac
      for sum in md5 sha1 sha256 sha512; do
        [ "$(cat "$m/$f.$sum")" = "$("${sum}sum" "$m/$f" | cut -d' ' -f1)" ] || fail "$f.$sum does not match $f"
        checked=$((checked + 1))
      done
      case $f in
        "$maven_jar") cmp -s "$m/$f" "$package_dir/signed/velonar-java.jar" ||
          fail "$f is not the signed package's velonar-java.jar" ;;
        *) cmp -s "$m/$f" "$um/$f" || fail "$f is not the unsigned folder's" ;;
      esac
    done < <(listing "$m")
    [ "$checked" -eq 20 ] || fail "$checked checksums checked, not 20"
    ! cmp -s "$m/$maven_jar" "$um/$maven_jar" || fail "the signed folder's jar is the unsigned one"
    "$root/scripts/check-signed" --ca "$package_dir/signer.pem" "$m" "$um" >"$work/out" 2>&1 ||
      fail "scripts/check-signed: $(cat "$work/out")"
    grep -q "plus the signatures of its 2 images (all within its jars), each verified" "$work/out" ||
      fail "$(cat "$work/out")"
    pass
    ;;

  nested_faults)
    # check-signed looks into the jars: a fault within velonar-java.jar of the signed package,
    # or within the signed Maven folder, is named by its entry.
    unpack_archive "$signed" "$work/s" || fail "cannot unpack $signed"
    unpack_archive "$unsigned" "$work/u" || fail "cannot unpack $unsigned"
    unpack_archive "$work/u/velonar-java.jar" "$work/uj" || fail "cannot unpack the unsigned velonar-java.jar"
    jar=$work/s/velonar-java.jar
    class=com/vandrelix/velonar/Velonar.class
    unzip -p "$jar" "$class" >"$work/changed.class" && flip "$work/changed.class" 100
    unzip -p "$jar" "$record" >"$work/extra.properties" && echo "extra=1" >>"$work/extra.properties"
    # The unsigned jar inside the signed package, and a signed jar with one entry doctored.
    cases=(
      "|$work/u/velonar-java.jar|velonar-java.jar!/win32-x86/velonar.dll is not signed"
      "$class|$work/changed.class|velonar-java.jar!/$class differs from the unsigned one"
      "$record|$work/uj/$record|velonar-java.jar!/$record does not record the SHA-256 of the signed win32-x86-64/velonar.dll"
      "$record|$work/extra.properties|velonar-java.jar!/$record differs from the unsigned one beyond the hashes"
    )
    for c in "${cases[@]}"; do
      IFS='|' read -r entry file expected <<<"$c"
      doctored=$file
      if [ -n "$entry" ]; then
        repack "$jar" "$work/doctored.jar" "$entry" "$file"
        doctored=$work/doctored.jar
      fi
      repack "$signed" "$work/faulty.zip" velonar-java.jar "$doctored"
      names_fault "$work/faulty.zip" "$unsigned" "$expected"
    done
    # The signed Maven folder with the jar's checksum left as it was, the unsigned jar (its
    # checksums made to match), a .pom changed (likewise), a file of another time.
    release=com/vandrelix/velonar/$version
    pom=$release/velonar-$version.pom
    cases=(
      "cp $package_dir/maven/$maven_jar.sha256 M/$maven_jar.sha256|$maven_jar.sha256 does not match $maven_jar"
      "cp $package_dir/maven/$maven_jar M/$maven_jar|$maven_jar!/win32-x86/velonar.dll is not signed"
      "sed -i s/jar/zip/ M/$pom|$pom differs from the unsigned one beyond the hashes"
      "touch -d @86400 M/$release/velonar-$version-sources.jar|the files, their modes or times differ"
    )
    for c in "${cases[@]}"; do
      IFS='|' read -r doctor expected <<<"$c"
      rm -rf "$work/m"
      cp -a "$package_dir/maven-signed" "$work/m"
      read -r -a doctor <<<"${doctor//M\//$work/m/}"
      touch -r "${doctor[-1]}" "$work/time"
      "${doctor[@]}" || fail "cannot doctor: ${doctor[*]}"
      [ "${doctor[0]}" = touch ] || touch -r "$work/time" "${doctor[-1]}"
      case $expected in
        *"is not signed" | *"beyond the hashes") maven_sums "${doctor[-1]}" ;;
      esac
      names_fault "$work/m" "$package_dir/maven" "$expected"
    done
    pass
    ;;

  loader)
    # The loader on the build machine's virtual machine, with an injected Windows, takes the
    # signed jar's library of each bitness by the SHA-256 its natives.properties records, and
    # refuses that library under the unsigned jar's record.
    classes=$build/loader/classes
    [ -d "$classes" ] || fail "the loader's test is not compiled (see loader.compile)"
    mkdir -p "$work/scratch"
    (cd "$work/scratch" && java -cp "$classes" com.vandrelix.velonar.LoaderTest \
      signed_jar "$work/scratch" "$package_dir/maven-signed/$maven_jar" "$package_dir/maven/$maven_jar") ||
      fail "the loader's signed_jar case"
    pass
    ;;

  loads)
    # The signed tool of this suite's bitness, beside the signed library, starts under Wine and
    # calls a native, which reads the signed library's version resource through the platform.
    dir=$package_dir/signed/$arch
    [ -f "$dir/velonar-call.exe" ] || fail "no $dir/velonar-call.exe"
    # Windows programs end their lines with CR LF.
    out=$("$root/scripts/wine-run" "$dir/velonar-call.exe" --version 2>&1 | tr -d '\r') ||
      fail "velonar-call --version: $out"
    grep -qx "velonar-call $version ($arch)" <<<"$out" || fail "velonar-call --version: $out"
    for c in "$build/velonar.dll:0" "$build/fixtures/versions/release_next_major.dll:2"; do
      out=$("$root/scripts/wine-run" "$dir/velonar-call.exe" FileVersion.compare0 \
        "$(windows_path "$dir/velonar.dll")" "$(windows_path "${c%:*}")" 2>&1 | tr -d '\r') ||
        fail "FileVersion.compare0: $out"
      # The raw result leads the line; the code's name and meaning follow it.
      [ "$(grep -v '^\[' <<<"$out" | tail -1 | cut -d' ' -f1)" = "${c##*:}" ] ||
        fail "FileVersion.compare0 of the signed library and ${c%:*}: $out, expected ${c##*:}"
    done
    pass
    ;;

  secrets)
    # The password reaches osslsigncode neither on its command line nor in its environment, and
    # is never printed, from the environment or from a file, right or wrong; a time stamp is
    # asked only of a server the caller names, and a server that cannot be reached fails the
    # signing instead of leaving the signature without its stamp.
    make_signer "$work/signer"
    password=$(head -1 "$work/signer/password")
    record_osslsigncode
    printf 'not it\n' >"$work/wrong"
    cases=(
      "environment|0|"
      "file|0|"
      "wrong environment|1|"
      "wrong file|1|"
      "none|1|"
      "environment|1|http://127.0.0.1:9/"
    )
    for c in "${cases[@]}"; do
      IFS='|' read -r source expected timestamp <<<"$c"
      rm -f "$work/arguments" "$work/environment"
      rm -rf "$work/out-dir"
      options=(--pkcs12 "$work/signer/signer.p12" --output "$work/out-dir")
      [ -z "$timestamp" ] || options+=(--timestamp "$timestamp")
      case $source in
        environment) environment=(VELONAR_SIGN_PASSWORD="$password") ;;
        "wrong environment") environment=(VELONAR_SIGN_PASSWORD="not it") ;;
        file) environment=() options+=(--password-file "$work/signer/password") ;;
        "wrong file") environment=() options+=(--password-file "$work/wrong") ;;
        none) environment=() ;;
      esac
      status=0
      env -u VELONAR_SIGN_PASSWORD "${environment[@]}" "$root/scripts/sign" "${options[@]}" "$unsigned" >"$work/out" 2>&1 || status=$?
      what="password from $source${timestamp:+, time stamp from $timestamp}"
      for f in out arguments environment; do
        [ ! -f "$work/$f" ] || ! grep -qF -- "$password" "$work/$f" || fail "$what: the password is in the $f"
        [ ! -f "$work/$f" ] || ! grep -qF -- "not it" "$work/$f" || fail "$what: the wrong password is in the $f"
      done
      [ -s "$work/arguments" ] || fail "$what: osslsigncode was not run: $(cat "$work/out")"
      made=$work/out-dir/velonar-$version-signed.zip
      if [ "$expected" -eq 0 ]; then
        [ "$status" -eq 0 ] || fail "$what: exit $status: $(cat "$work/out")"
        [ -f "$made" ] || fail "$what: no signed package: $(cat "$work/out")"
        ! grep -q -- '-ts' "$work/arguments" || fail "$what: a time stamp was asked: $(cat "$work/arguments")"
      else
        [ "$status" -ne 0 ] || fail "$what: signed all the same"
        [ ! -e "$made" ] || fail "$what: a signed package was left"
      fi
      if [ -n "$timestamp" ]; then
        grep -qF -- "-ts $timestamp" "$work/arguments" ||
          fail "$what: the server was not asked: $(cat "$work/arguments")"
      fi
    done
    pass
    ;;

  token)
    # A key that never leaves its token: a software token (SoftHSM) holds the throwaway key,
    # osslsigncode reaches it through the token's PKCS#11 module, and the PIN comes as the
    # password does, never on a command line; a wrong PIN signs nothing.
    module=/usr/lib/softhsm/libsofthsm2.so
    [ -f "$module" ] || fail "no $module (scripts/setup installs softhsm2)"
    make_signer "$work/signer"
    export SOFTHSM2_CONF=$work/softhsm2.conf
    mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
      "$work/tokens" >"$SOFTHSM2_CONF"
    pin=$RANDOM$RANDOM
    label=velonar-test-$$
    softhsm2-util --init-token --free --label "$label" --pin "$pin" --so-pin "$pin$pin" \
      >"$work/log" 2>&1 || fail "softhsm2-util --init-token: $(cat "$work/log")"
    openssl pkcs8 -topk8 -nocrypt -in "$work/signer/key.pem" -out "$work/key8.pem" 2>"$work/log" ||
      fail "openssl pkcs8: $(cat "$work/log")"
    softhsm2-util --import "$work/key8.pem" --token "$label" --label signer --id 01 --pin "$pin" \
      >"$work/log" 2>&1 || fail "softhsm2-util --import: $(cat "$work/log")"
    rm -f "$work/signer/key.pem" "$work/signer/signer.p12" "$work/key8.pem"
    record_osslsigncode
    token=(--pkcs11-module "$module" --certs "$work/signer/cert.pem"
      --key "pkcs11:token=$label;object=signer" --ca "$work/signer/cert.pem")
    VELONAR_SIGN_PASSWORD=$pin "$root/scripts/sign" "${token[@]}" --output "$work/out-dir" \
      "$unsigned" >"$work/out" 2>&1 || fail "signing with the token: $(cat "$work/out")"
    made=$work/out-dir/velonar-$version-signed.zip
    [ -f "$made" ] || fail "no signed package: $(cat "$work/out")"
    grep -q -- "-pkcs11module $module" "$work/arguments" || fail "the module was not used: $(cat "$work/arguments")"
    ! grep -qF -- "$pin" "$work/arguments" "$work/environment" "$work/out" || fail "the PIN was shown"
    unpack_archive "$made" "$work/s" || fail "cannot unpack $made"
    while IFS= read -r entry; do
      verifies "$work/s/$entry" "$work/signer/cert.pem" || fail "$entry does not verify: $(cat "$work/verify")"
    done <<<"$images"
    rm -rf "$work/out-dir"
    status=0
    VELONAR_SIGN_PASSWORD=0$pin "$root/scripts/sign" "${token[@]}" --output "$work/out-dir" \
      "$unsigned" >"$work/out" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "signed with a wrong PIN"
    [ ! -e "$made" ] || fail "a wrong PIN left a signed package"
    pass
    ;;

  jar)
    # A jar that carries both libraries as resources, as a Maven artifact does, is signed as the
    # package is: velonar-<version>-signed.jar beside it, its entries in their order (the
    # manifest first, as a jar reader needs), each library signed and verifying, and nothing
    # else changed.
    unpack_archive "$unsigned" "$work/u" || fail "cannot unpack $unsigned"
    mkdir -p "$work/j/native/x86" "$work/j/native/x64" "$work/in"
    cp "$work/u/x86/velonar.dll" "$work/j/native/x86/"
    cp "$work/u/x64/velonar.dll" "$work/j/native/x64/"
    printf 'Implementation-Version: %s\n' "$version" >"$work/manifest"
    jar_file=$work/in/velonar-$version.jar
    (cd "$work/j" && jar --create --date=2026-01-01T00:00:02Z --file "$jar_file" \
      --manifest "$work/manifest" native/x64/velonar.dll native/x86/velonar.dll) ||
      fail "cannot make the jar"
    make_signer "$work/signer"
    "$root/scripts/sign" --pkcs12 "$work/signer/signer.p12" --password-file "$work/signer/password" \
      --ca "$work/signer/cert.pem" "$jar_file" >"$work/out" 2>&1 || fail "scripts/sign: $(cat "$work/out")"
    signed_jar=$work/in/velonar-$version-signed.jar
    [ -f "$signed_jar" ] || fail "no $signed_jar: $(cat "$work/out")"
    [ "$(unzip -Z1 "$signed_jar")" = "$(unzip -Z1 "$jar_file")" ] ||
      fail "the entries differ: $(diff <(unzip -Z1 "$jar_file") <(unzip -Z1 "$signed_jar"))"
    [ "$(unzip -Z1 "$signed_jar" | sed -n 2p)" = META-INF/MANIFEST.MF ] || fail "the manifest is not first"
    jar --list --file "$signed_jar" >/dev/null || fail "jar cannot read $signed_jar"
    "$root/scripts/check-signed" --ca "$work/signer/cert.pem" "$signed_jar" >"$work/out" 2>&1 ||
      fail "scripts/check-signed: $(cat "$work/out")"
    grep -q "plus the signatures of its 2 images, each verified" "$work/out" || fail "$(cat "$work/out")"
    pass
    ;;

  refusals)
    # What scripts/sign refuses: no signer or two kinds, a token without its key or
    # certificate, a package already signed, a package its checksums do not match, a jar whose
    # loader checks the recorded SHA-256 of its libraries (the Java API's, signed alone), a jar
    # of images other than the Java API's inside a package; a Maven folder beside the package
    # that is not its own (another jar, a stale checksum); and, once the images are signed, a
    # package whose Java artifacts this checkout does not make again as they are (another
    # checkout's sources, another documentation, another Maven documentation jar). A signed
    # package and Maven folder of an earlier run beside a refused one are gone (exit 1, past
    # the arguments), or never touched (exit 2).
    make_signer "$work/signer"
    p12=(--pkcs12 "$work/signer/signer.p12" --password-file "$work/signer/password")
    unpack_archive "$unsigned" "$work/u" || fail "cannot unpack $unsigned"
    cp "$work/u/x64/velonar.dll" "$work/damaged.dll"
    flip "$work/damaged.dll" 3000
    mkdir -p "$work/plain" "$work/signed-already" "$work/damaged" "$work/api"
    cp "$unsigned" "$work/plain/velonar-$version.zip"
    cp "$work/u/velonar-java.jar" "$work/api/velonar-java.jar"
    cp "$signed" "$work/signed-already/velonar-$version.zip"
    repack "$unsigned" "$work/damaged/velonar-$version.zip" x64/velonar.dll "$work/damaged.dll" stale
    plain=$work/plain/velonar-$version.zip
    # The package's documentation page changed, its checksums made to match.
    mkdir -p "$work/docs" "$work/nest/in" "$work/nest/jar"
    echo "another page" >"$work/index.html"
    repack "$unsigned" "$work/docs/velonar-$version.zip" javadoc/index.html "$work/index.html"
    # A package of one image and a jar of another.
    cp "$work/u/x86/velonar.dll" "$work/nest/in/a.dll"
    cp "$work/u/x64/velonar.dll" "$work/nest/jar/b.dll"
    (cd "$work/nest/jar" && zip -q -X ../in/inner.jar b.dll && cd ../in && zip -q -X ../velonar-nest.zip a.dll inner.jar) ||
      fail "cannot make the nested package"
    # The package with a Maven folder beside it: another jar in it, a stale checksum, another
    # documentation jar (its checksums made to match).
    release=com/vandrelix/velonar/$version
    for d in mvn-jar mvn-sums mvn-docs; do
      mkdir -p "$work/$d"
      cp "$unsigned" "$work/$d/"
      cp -a "$package_dir/maven" "$work/$d/maven"
    done
    cp "$work/u/velonar-java-sources.jar" "$work/mvn-jar/maven/$maven_jar"
    maven_sums "$work/mvn-jar/maven/$maven_jar"
    echo 0 >"$work/mvn-sums/maven/$release/velonar-$version.pom.sha1"
    docs_jar=$work/mvn-docs/maven/$release/velonar-$version-javadoc.jar
    repack "$docs_jar" "$work/doctored.jar" index.html "$work/index.html"
    cp "$work/doctored.jar" "$docs_jar"
    maven_sums "$docs_jar"
    # Another checkout: one Java source with a comment more.
    mkdir -p "$work/checkout"
    cp -r "$root/scripts" "$root/java" "$work/checkout/"
    echo "// another checkout" >>"$work/checkout/java/com/vandrelix/velonar/Velonar.java"
    cases=(
      "2|name the certificate and key|$plain"
      "2|not both|--pkcs11-module /nonexistent.so --key 01 --certs $work/signer/cert.pem ${p12[*]} $plain"
      "2|a token needs --key|--pkcs11-module /nonexistent.so --certs $work/signer/cert.pem $plain"
      "2|go with --pkcs11-module|--key 01 ${p12[*]} $plain"
      "2|cannot read the password file|--pkcs12 $work/signer/signer.p12 --password-file $work/none $plain"
      "1|x64/velonar-call.exe is signed already|${p12[*]} $work/signed-already/velonar-$version.zip"
      "1|does not match its own SHA256SUMS|${p12[*]} $work/damaged/velonar-$version.zip"
      "1|natives.properties records the SHA-256 of win32-x86|${p12[*]} $work/api/velonar-java.jar"
      "1|inner.jar carries b.dll, and signing reaches into no archive but|${p12[*]} $work/nest/velonar-nest.zip"
      "1|holds no $maven_jar that is the package's velonar-java.jar|${p12[*]} $work/mvn-jar/velonar-$version.zip"
      "1|velonar-$version.pom.sha1 does not match the file it names|${p12[*]} $work/mvn-sums/velonar-$version.zip"
      "1|the javadoc/ made here differs from the package's|${p12[*]} $work/docs/velonar-$version.zip"
      "1|the Maven folder (Files |${p12[*]} $work/mvn-docs/velonar-$version.zip"
      "1|the velonar-java-sources.jar made here differs from the package's: this checkout|${p12[*]} $plain|$work/checkout"
    )
    for c in "${cases[@]}"; do
      IFS='|' read -r expected message arguments checkout <<<"$c"
      read -r -a arguments <<<"$arguments"
      earlier=${arguments[-1]%.*}-signed.${arguments[-1]##*.}
      echo "an earlier run's" >"$earlier"
      earlier_maven=$(dirname "${arguments[-1]}")/maven-signed
      [ ! -d "${earlier_maven%-signed}" ] || mkdir -p "$earlier_maven"
      status=0
      "${checkout:-$root}/scripts/sign" "${arguments[@]}" >"$work/out" 2>&1 || status=$?
      [ "$status" -eq "$expected" ] || fail "exit $status, expected $expected: sign ${arguments[*]}: $(cat "$work/out")"
      grep -qF -- "$message" "$work/out" || fail "expected \"$message\": $(cat "$work/out")"
      if [ "$expected" -eq 1 ]; then
        [ ! -e "$earlier" ] || fail "sign ${arguments[*]} left a signed package"
        [ ! -e "$earlier_maven" ] || fail "sign ${arguments[*]} left a signed Maven folder"
      else
        [ "$(cat "$earlier")" = "an earlier run's" ] || fail "sign ${arguments[*]} touched $earlier"
      fi
      rm -rf "$earlier" "$earlier_maven"
    done
    pass
    ;;

  *)
    fail "unknown case $case"
    ;;
esac
