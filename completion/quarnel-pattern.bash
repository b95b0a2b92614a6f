# bash completion for quarnel-pattern. The subcommands come from the
# program's help and each subcommand's options and their values from its
# option table (SUBCOMMAND --completion-helper), so they never drift from
# the program; values are completed after a space or an '=' alike, and
# files for operands and options that take a path.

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

  # One line an option from the subcommand's own table: "--name", then
  # "value" and its choices or "file" for an option that takes a value.
  local table
  table=$("$program" "$subcommand" --completion-helper 2>/dev/null)
  local option=$prev
  if [[ $cur == -* ]]; then
    option=""
  fi
  local row
  row=$(awk -v option="$option" '$1 == option' <<<"$table")
  if [[ -n $option && -n $row ]]; then
    local kind=${row#* }
    kind=${kind%% *}
    local choices=${row#* * }
    [[ $choices == "$row" ]] && choices=""
    case $kind in
      value)
        COMPREPLY=($(compgen -W "$choices" -- "$cur"))
        return
        ;;
      file)
        _filedir
        return
        ;;
    esac
  fi
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(awk '{ print $1 }' <<<"$table")" -- "$cur"))
    return
  fi
  _filedir
}
complete -F _quarnel_pattern quarnel-pattern
