<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Bright Lead" product_name="Quillon">
  <Quillon>
    <PlaySpeed value="2.0"/>
  </Quillon>
  <asset/>
</Preset>
