# bash completion for quarnel-pattern. The subcommands and their options
# are read from the program's own help, so they never drift from it; the
# values of --format, --from, --to and --model are completed after a space
# or an '=' alike, and files everywhere else.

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
      [[ $subcommand == stats ]] && forms+=" auto"
      COMPREPLY=($(compgen -W "$forms" -- "$cur"))
      return
      ;;
    --from | --to)
      COMPREPLY=($(compgen -W "$forms" -- "$cur"))
      return
      ;;
    --model)
      COMPREPLY=($(compgen -W "random gilbert exact" -- "$cur"))
      return
      ;;
    --frames | --rate | --burst | --lead-in | --seed | --max-burst)
      return  # a number
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '$(_parse_help "$program" "$subcommand --help")' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
}
complete -F _quarnel_pattern quarnel-pattern
