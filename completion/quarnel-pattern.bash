# bash completion for quarnel-pattern: subcommands, their options, the
# pattern form names and model names, and files everywhere else.

_quarnel_pattern() {
  local cur prev words cword
  _init_completion || return

  local forms="g192 g192-be byte compact text"
  local subcommand=""
  local i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      generate | stats | check | convert)
        subcommand=${words[i]}
        break
        ;;
    esac
  done

  if [[ -z $subcommand ]]; then
    COMPREPLY=($(compgen -W "generate stats check convert --help --version" -- "$cur"))
    return
  fi

  case $prev in
    --format)
      if [[ $subcommand == stats ]]; then
        COMPREPLY=($(compgen -W "$forms auto" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "$forms" -- "$cur"))
      fi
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

  if [[ $cur == -* ]]; then
    local options
    case $subcommand in
      generate) options="--frames --rate --model --burst --lead-in --seed --format --quiet -q --help" ;;
      stats) options="--format --max-burst --json --help" ;;
      check) options="--help" ;;
      convert) options="--from --to --help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  _filedir
}
complete -F _quarnel_pattern quarnel-pattern
