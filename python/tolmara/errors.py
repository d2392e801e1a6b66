"""The exceptions and warnings of tolmara. Each keeps its fields as attributes and
pickles with them, so errors raised on a cluster's workers arrive whole."""


class TolmaraError(Exception):
    """Base of tolmara's errors. ``message`` is the whole text, as the runner prints it."""

    def __init__(self, message, *fields):
        super().__init__(message, *fields)
        self.message = message

    def __str__(self):
        return self.message


class ExpressionError(TolmaraError):
    """A filter's expression failed.

    filter_position: the filter's place in the chain, from 1
    filter_name:     its display name, e.g. "define baseline"
    reason:          the expression library's message
    expression:      the expression at fault
    token:           the token at fault ("" when the library names none)
    position:        the position in the expression, from 0 (None when unknown)
    hint:            for an unknown name, the names that exist (None otherwise)
    """

    def __init__(self, message, filter_position, filter_name, reason, expression, token,
                 position, hint=None):
        super().__init__(message, filter_position, filter_name, reason, expression, token,
                         position, hint)
        self.filter_position = filter_position
        self.filter_name = filter_name
        self.reason = reason
        self.expression = expression
        self.token = token
        self.position = position
        self.hint = hint


class GridError(TolmaraError):
    """A grid file, or arrays given as a grid, are not a grid.

    file:  the file as given (None for arrays)
    line:  the line at fault, from 1 (None for a fault of no single line)
    field: the field at fault, from 1 (None when the reader names none)
    """

    def __init__(self, message, file=None, line=None, field=None):
        super().__init__(message, file, line, field)
        self.file = file
        self.line = line
        self.field = field


class DocumentError(TolmaraError):
    """A filter-chain document is not one.

    file:   the document as given
    line:   the line at fault, from 1 (None for an empty file)
    column: the column at fault, from 1 (None for an empty file)
    """

    def __init__(self, message, file, line=None, column=None):
        super().__init__(message, file, line, column)
        self.file = file
        self.line = line
        self.column = column


class TolmaraWarning(UserWarning):
    """Something in a grid or a chain that may mislead: the result is computed anyway.

    ``str(w)`` is the text tolmara-apply prints after "tolmara-apply: warning: ".

    kind:            a short name of what was found: "empty-range", "empty-slices",
                     "assignment", "unread-numbers", "ignored-attribute",
                     "unreadable-value", "redefined-variable", "nan-averaged",
                     "too-few-points" (a fit's range, before the apply that fails)
    filter_position: the filter's place in the chain, from 1
    filter_name:     its display name, e.g. "define baseline"
    file, line:      the document and the line of the filter's element (None if none)
    """

    def __init__(self, message, kind=None, filter_position=None, filter_name=None, file=None,
                 line=None):
        super().__init__(message, kind, filter_position, filter_name, file, line)
        self.message = message
        self.kind = kind
        self.filter_position = filter_position
        self.filter_name = filter_name
        self.file = file
        self.line = line

    def __str__(self):
        return self.message
