# Sourced by the install tests: the options a program's usage text names.

# Prints each option written in the text on stdin ("-p", "--port"), once:
# every word that starts with one or two dashes and a letter, after a blank,
# a bracket, a parenthesis, a comma or a bar, up to "=" or the end of the word.
help_options()
{
    { grep -oE '(^|[][[:space:](,|])--?[A-Za-z][A-Za-z0-9-]*' || true; } |
        sed -E 's/^[^-]*//' | sort -u
}

# Prints each environment variable the text on stdin names as $NAME.
help_variables()
{
    { grep -oE '\$[A-Z][A-Z0-9_]*' || true; } | sed 's/^\$//' | sort -u
}
