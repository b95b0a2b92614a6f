# bash completion for quarnel-pattern. The subcommands and their options
# are read from the program's own help, so they never drift from it; the
# values of --format, --from, --to, --model and --payload are completed
# after a space or an '=' alike, and files everywhere else.

_quarnel_pattern() {
  local cur prev words cword split
  _init_completion -s || return

  local program=${words[0]}
  local commands
  commands=$("$program" --help 2>/dev/null | awk '/^  [a-z]/ { printf "%s ", $1 }')
  local subcommand="" i
  for ((i = 1; i < cword; i++)); do
    if [[ " help $commands " == *" ${words[i]} "* ]]; then
      subcommand=${words[i]}
      break
    fi
  done

  if [[ -z $subcommand || $subcommand == help ]]; then
    if [[ -z $subcommand && $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  local forms="g192 g192-be byte compact text"
  case $prev in
    --format)
      COMPREPLY=($(compgen -W "$forms" -- "$cur"))
      return
      ;;
    --from | --to)
      COMPREPLY=($(compgen -W "$forms" -- "$cur"))
      return
      ;;
    --payload)
      COMPREPLY=($(compgen -W "generic amr amr-be" -- "$cur"))
      return
      ;;
    --model)
      COMPREPLY=($(compgen -W "random gilbert exact gilbert-elliott markov4" -- "$cur"))
      return
      ;;
    --frames | --rate | --burst | --lead-in | --lead-out | --seed | --max-burst | \
      --p | --r | --loss-bad | --loss-good | --p13 | --p31 | --p32 | --p23 | --p14 | \
      --frames-per-packet | --gmin | --frame-ms | --port | --ssrc | --clock-rate | --playout-delay | \
      --window | --width | --title)
      return  # a number, or a title
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    # Every option the help names, in the order it names them: the model
    # parameters stand in the model lines, where _parse_help misses them.
    local options
    options=$("$program" "$subcommand" --help 2>/dev/null |
      grep -o -- '--[a-z][a-z0-9-]*' | awk '!seen[$0]++')
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  _filedir
}
complete -F _quarnel_pattern quarnel-pattern
