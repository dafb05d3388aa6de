#!/usr/bin/env bash
# Tab completion, from the script the build writes: option values as --help writes them, files for
# FILE, and for PORT the ports that `list --names` finds when Tab is pressed.
. "$(dirname "$0")/lib.sh"
completion=$(dirname "$(readlink -f "$serovix")")/serovix_completion
[ -f "$completion" ] || fail "no completion script beside the launcher"

# offers COMMAND WORD... -- EXPECTED...: Tab after "COMMAND WORD..." (the last word being typed)
# offers EXPECTED, in any order.
offers() {
  local words=() expected offered
  while [ "$1" != -- ]; do words+=("$1"); shift; done
  shift
  expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  # shellcheck disable=SC2016  # expanded by the inner bash
  offered=$(bash -c 'source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _complete_serovix 2>/dev/null
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "${words[@]}" | grep -v '^$' | sort | tr '\n' ' ')
  [ "$offered" = "$expected" ] || fail "Tab after '${words[*]}' offered '$offered', not '$expected'"
}

offers serovix term --flow "" -- none system
offers serovix recv /dev/ttyS0 x --flow s -- system
offers serovix term --crlf "" -- cr lf crlf
offers serovix term --dtr "" -- on off
offers serovix term --rts o -- on off
offers serovix send -b 11 -- 115200
touch "$work/capture.bin"
offers serovix recv /dev/ttyS0 "$work/cap" -- "$work/capture.bin"
offers serovix term --log "$work/cap" -- "$work/capture.bin"

# PORT: whatever the command typed lists when asked for `list --names`.
cat >"$work/fake-serovix" <<'FAKE'
#!/usr/bin/env bash
[ "$*" = "list --names" ] && printf '/dev/ttyUSB0\n/dev/ttyUSB1\n/dev/ttyS0\n'
FAKE
chmod +x "$work/fake-serovix"
offers "$work/fake-serovix" term /dev/ttyU -- /dev/ttyUSB0 /dev/ttyUSB1
offers "$work/fake-serovix" send "" -- /dev/ttyUSB0 /dev/ttyUSB1 /dev/ttyS0
offers "$work/fake-serovix" loopback /dev/ttyS0 --peer /dev/ttyUSB1 -- /dev/ttyUSB1
offers "$work/fake-serovix" info /dev/ttyS -- /dev/ttyS0

# And list --names names the ports that list --json describes, one a line.
"$serovix" list --names >"$work/names" || fail "list --names ended with $?"
"$serovix" list --json | sed -n 's/.*{"name": "\([^"]*\)".*/\1/p' | diff - "$work/names" \
  || fail "list --names and list --json name other ports"
