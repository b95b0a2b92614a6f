#!/usr/bin/env bash
# quarnel-pattern's bash completion, driven as bash drives it: the words so
# far, the cursor, and what COMPREPLY offers. The program under test must
# be first on PATH: the completion reads its help.
set -u
source /usr/share/bash-completion/bash_completion
source "$1"

failures=0
expect() {  # expect "EXPECTED WORDS" word...
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_LINE=${COMP_LINE// = /=}  # "--model = g" was typed as --model=g
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quarnel_pattern
  local got="${COMPREPLY[*]}"
  if [[ $got != "$expected" ]]; then
    printf 'FAIL: %s -> [%s], expected [%s]\n' "$COMP_LINE" "$got" "$expected"
    failures=$((failures + 1))
  fi
}

expect "generate" quarnel-pattern gen
expect "--window --width" quarnel-pattern plot --wi
if [ "${QUARNEL_RTP:-1}" = 1 ]; then  # rtp is built only with libpcap
  expect "amr amr-be amr-auto" quarnel-pattern rtp --payload am
  expect "--port --payload --playout-delay" quarnel-pattern rtp --p
fi
expect "check compare convert" quarnel-pattern c
expect "--seeds" quarnel-pattern compare --se
expect "gilbert gilbert-elliott" quarnel-pattern compare --seeds 5 --model g
expect "--help --version" quarnel-pattern --
expect "stats" quarnel-pattern help st
expect "--frames --frame-ms --frames-per-packet --format" quarnel-pattern generate --f
expect "random gilbert exact gilbert-elliott markov4" quarnel-pattern generate --model ""
# bash splits --model=g at the "=", as COMP_WORDBREAKS says.
expect "gilbert gilbert-elliott" quarnel-pattern generate --model = g
expect "markov4" quarnel-pattern generate --model m
expect "--p13 --p14" quarnel-pattern generate --p1
expect "" quarnel-pattern generate --p31 ""
expect "--rate" quarnel-pattern generate --ra
expect "g192 g192-be" quarnel-pattern convert --from g
expect "text" quarnel-pattern convert --to = t
expect "g192 g192-be byte compact text" quarnel-pattern stats --format ""
expect "compact" quarnel-pattern stats --format = c
expect "g192 g192-be byte compact text" quarnel-pattern plot --format ""
expect "--help" quarnel-pattern check --
expect "--max-burst" quarnel-pattern stats --m
expect "--format --frames --frame-ms --fit" quarnel-pattern stats --f
expect "" quarnel-pattern generate --frames ""
expect "measure" quarnel-pattern me  # listed, and says how it was built, when left out
if [ "${QUARNEL_MEASURE:-1}" = 1 ]; then  # measure is built only with libsndfile and FFTW
  expect "--frame-ms --frames-out" quarnel-pattern measure --fr
  expect "" quarnel-pattern measure --recovery ""
fi

cd "$(mktemp -d)" && touch pattern.192 && mkdir patterns
expect "patterns pattern.192" quarnel-pattern check pat  # folders first, as _filedir gives them
expect "patterns pattern.192" quarnel-pattern generate --like pat
expect "patterns pattern.192" quarnel-pattern stats --json pat  # a flag takes no value
if [ "${QUARNEL_MEASURE:-1}" = 1 ]; then
  expect "patterns pattern.192" quarnel-pattern measure --frames-out pat
  expect "patterns pattern.192" quarnel-pattern measure pat
fi
exit $((failures > 0))
