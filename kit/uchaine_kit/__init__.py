"""The conformance kit: its command (conformance), a class (classroom), a
module (module), the sandbox, the model of the dialogue and its levels, and
the drivers (drivers/) that run against any console."""
