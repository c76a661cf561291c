#!/usr/bin/env bash
# scripts/setup finds what is missing with one question to dpkg, reports it, and installs only
# that. The real dpkg answers the first check; for the others dpkg-query, apt-get and sudo are
# stand-ins early in PATH that answer from the environment and write down how they were called,
# so that nothing is ever installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
setup="$root/scripts/setup"
source "$root/scripts/tests/checks.sh"

# 1. The real dpkg: a name it has never heard of is missing; the build's own tools are there.
out="$("$setup" --missing quirvel-no-such-package cmake)"
check "a package dpkg does not know is reported" "yes" "$(grep -qx quirvel-no-such-package <<<"$out" && echo yes || echo no)"
check "an installed package is not reported" "no" "$(grep -qx cmake <<<"$out" && echo yes || echo no)"

# 2. Stand-ins: dpkg knows every package as installed except those named in FAKE_MISSING (not in
# its answer at all) and FAKE_REMOVED (only its configuration files are left).
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$CALLS"
shift 2  # -W -f=...
status=0
for name in "$@"; do
  case " $FAKE_MISSING " in *" $name "*) echo "dpkg-query: no packages found matching $name" >&2; status=1; continue ;; esac
  case " $FAKE_REMOVED " in *" $name "*) printf 'deinstall ok config-files\t%s\n' "$name"; continue ;; esac
  printf 'install ok installed\t%s\n' "$name"
done
exit $status
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
"$@"
STUB
chmod +x "$work/bin/"*
export CALLS="$work/calls"
run() { PATH="$work/bin:$PATH" "$setup" "$@"; }

# Everything there: one question to dpkg, nothing installed, nothing said.
: >"$CALLS"
out="$(FAKE_MISSING="" FAKE_REMOVED="" run)"
check "nothing to say when everything is there" "" "$out"
check "one dpkg-query for the whole list" "1" "$(grep -c '^dpkg-query' "$CALLS")"
check "apt-get not called" "0" "$(grep -c '^apt-get' "$CALLS" || true)"

# The detection alone: missing and removed packages reported in the list's order, nothing installed.
: >"$CALLS"
out="$(FAKE_MISSING="qpdf quirvel-fake" FAKE_REMOVED="libpng-dev" run --missing quirvel-fake)"
check "missing and removed packages reported" "libpng-dev qpdf quirvel-fake" "$(echo $out)"
check "the detection installs nothing" "0" "$(grep -c '^apt-get' "$CALLS" || true)"

# Installing: apt gets exactly what is missing.
: >"$CALLS"
out="$(FAKE_MISSING="qpdf" FAKE_REMOVED="libpng-dev" run)"
check "what is installed is said" "Installing: libpng-dev qpdf" "$out"
check "apt-get updates and installs only what is missing" \
  "apt-get update -qq|apt-get install -y -qq --no-install-recommends libpng-dev qpdf" \
  "$(grep '^apt-get' "$CALLS" | paste -sd '|')"

finish "scripts/setup: all checks passed"
